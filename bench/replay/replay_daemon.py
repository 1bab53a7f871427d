"""A daemon stand-in that replays a recorded stream from memory, so forwarding is timed at the
launcher's own speed rather than at the Java stand-in's (about 20 MB/s).

    server = ReplayServer(real_port)       # listens on 127.0.0.1:0
    stream = server.record(lambda: run_launcher())  # proxies one exchange to the real daemon
    server.replay(stream)                  # every later connection gets `stream`

A connection gets the stream once the client has sent its first two lines (Initialize, then the
Ask); what the client sends afterwards is read and dropped, and the connection ends when the
client closes it. Point the launcher at the server by writing its port into the workspace's
socketPort: the real daemon keeps holding its locks and processId, so the launcher's checks
pass and only the socket is ours.
"""

from __future__ import annotations

import os
import socket
import threading


def write_port_file(path: str, port: int) -> None:
    """Replaces the port file at once, as the daemon writes it."""
    tmp = path + ".replay"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, path)


def _read_lines(conn: socket.socket, count: int) -> bytes:
    """Reads until `count` line feeds have arrived; returns what was read."""
    got = b""
    while got.count(b"\n") < count:
        chunk = conn.recv(65536)
        if not chunk:
            break
        got += chunk
    return got


def _drain(conn: socket.socket) -> None:
    while conn.recv(65536):
        pass


class ReplayServer:
    def __init__(self, real_port: int):
        self.real_port = real_port
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self._stream: bytes | None = None
        self._recorded: list[bytes] = []
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def record(self, exchange) -> bytes:
        """Runs `exchange` (one client run against this server) while proxying to the real
        daemon, and returns what the daemon sent."""
        self._recorded = []
        exchange()
        return b"".join(self._recorded)

    def replay(self, stream: bytes) -> None:
        self._stream = stream

    def _serve(self) -> None:
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                try:
                    if self._stream is None:
                        self._proxy(conn)
                    else:
                        _read_lines(conn, 2)
                        conn.sendall(self._stream)
                        _drain(conn)
                except OSError:
                    pass

    def _proxy(self, conn: socket.socket) -> None:
        real = socket.create_connection(("127.0.0.1", self.real_port))
        with real:
            def up():
                try:
                    while chunk := conn.recv(65536):
                        real.sendall(chunk)
                    real.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
            t = threading.Thread(target=up, daemon=True)
            t.start()
            while chunk := real.recv(65536):
                self._recorded.append(chunk)
                conn.sendall(chunk)
            conn.shutdown(socket.SHUT_WR)
            t.join(timeout=10)

    def close(self) -> None:
        self.listener.close()
