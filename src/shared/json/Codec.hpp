// `Codec<T>`: the writer and the reader of one type, the unit every JSON form is built from.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shared/json/Json.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::json {

// Writes a T into a value tree and reads it back. Cheap to copy (shared, immutable); holds no
// state between calls, so one codec may serve every thread.
template <class T>
class Codec {
 public:
  using Value = T;
  using WriteFn = std::function<Json(const T&)>;
  using ReadFn = std::function<T(const Json&, JsonPath&)>;

  Codec(WriteFn write, ReadFn read)
      : impl_(std::make_shared<const Impl>(Impl{std::move(write), std::move(read)})) {}

  // Writing a well-formed value does not fail.
  Json write(const T& value) const { return impl_->write(value); }
  // Throws JsonReadError carrying `path` extended to the offending value.
  T read(const Json& value, JsonPath& path) const { return impl_->read(value, path); }
  T read(const Json& value) const {
    JsonPath root;
    return impl_->read(value, root);
  }

  // Compact one-line text of the value.
  std::string encode(const T& value) const { return dumpCompact(write(value)); }
  // Parses and reads one JSON text; throws JsonReadError.
  T decode(std::string_view text) const { return read(parseJson(text)); }

 private:
  struct Impl {
    WriteFn write;
    ReadFn read;
  };
  std::shared_ptr<const Impl> impl_;
};

// A codec of T through the codec of U: `to` on writing, `from` on reading. An exception other
// than JsonReadError thrown by `from` becomes a JsonReadError with its message at the path.
template <class T, class U, class To, class From>
Codec<T> transform(Codec<U> inner, To to, From from) {
  return Codec<T>([inner, to](const T& v) { return inner.write(to(v)); },
                  [inner, from](const Json& j, JsonPath& path) -> T {
                    U u = inner.read(j, path);
                    try {
                      return from(std::move(u));
                    } catch (const JsonReadError&) {
                      throw;
                    } catch (const std::exception& e) {
                      fail(path, e.what());
                    }
                  });
}

}  // namespace vorn::json
