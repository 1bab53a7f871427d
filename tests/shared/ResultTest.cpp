/*
 * Tests how a failed result is built, shown, compared and raised again, and how the try helper
 * tells ordinary errors from fatal ones. Exceptions are walked along their causes into a list of
 * records, outermost first, and such a list can be turned back into a chain of exceptions that
 * yields the same records. The later tests pin what must escape capture: allocation failure, a
 * thrown integer and the cancellation of a thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shared/NonFatal.hpp"
#include "shared/Result.hpp"

namespace vorn {
namespace {

using Failure = Result<>::Failure;
using ExceptionInfo = Result<>::Failure::ExceptionInfo;
using SerializedException = Result<>::SerializedException;

// Has a file and a line, so its text form is a.B.run(B.scala:12).
const StackFrame kRun{"a.B", "run", "B.scala", 12};
// Has no file name and line -1, which the failure text shows as (Unknown Source).
const StackFrame kMain{"a.Main", "main", std::nullopt, -1};

TEST(ResultTest, FailureTypesAreSharedByEveryValueType) {
  // Result<int> and Result<> share one Failure type, so a failure can move between results of
  // different value types without conversion.
  static_assert(std::is_same_v<Result<int>::Failure, Result<>::Failure>);
  static_assert(std::is_same_v<Result<std::string>::SerializedException, SerializedException>);
  // A handler for RuntimeError must let a serialized exception through, so the two are related
  // only by way of Error.
  static_assert(!std::is_base_of_v<RuntimeError, SerializedException>);
  static_assert(std::is_base_of_v<Error, SerializedException>);
}

TEST(ResultTest, GetRaisesTheFailureText) {
  struct Case {
    const char* name;
    Failure failure;
    std::string text;
  };
  // An absent message prints as null, as in "x.Boom: null", while an empty one leaves nothing
  // after the colon and blank. Frames are indented by two spaces, and the text ends with a newline
  // even when there are no records.
  const Case cases[] = {
      {"no records", Failure{"bad"}, "bad\n"},
      {"record without message and two frames",
       Failure{"bad", std::nullopt, -1, {ExceptionInfo{"x.Boom", std::nullopt, {kRun, kMain}}}},
       "bad\nx.Boom: null\n  a.B.run(B.scala:12)\n  a.Main.main(Unknown Source)\n"},
      {"two records", Failure{"top", std::nullopt, -1, {{"x.A", "one", {}}, {"x.B", "", {kRun}}}},
       "top\nx.A: one\nx.B: \n  a.B.run(B.scala:12)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<int> r = c.failure;
    try {
      r.get();
      // Reached only if get returns. ADD_FAILURE marks the test as failed without leaving it, so
      // the remaining cases still run.
      ADD_FAILURE() << "get did not throw";
    } catch (const RuntimeError& e) {
      // The raised error carries the records only as text: its type is the plain runtime error and
      // it has no cause.
      EXPECT_EQ(e.typeName(), "vorn::RuntimeError");
      EXPECT_EQ(e.message(), c.text);
      EXPECT_EQ(e.cause(), nullptr);
    }
    EXPECT_EQ(r, Result<int>(c.failure)) << "get leaves the result unchanged";
  }
}

TEST(ResultTest, FromEitherAndToOption) {
  // The string side gives a failure in which just the error text is set; the other fields keep
  // their defaults.
  auto bad = Result<int>::fromEither(std::string("bad"));
  ASSERT_TRUE(bad.failure());
  const Failure& f = *bad.failure();
  EXPECT_EQ(f.error, "bad");
  EXPECT_EQ(f.path, std::nullopt);
  EXPECT_EQ(f.index, -1);
  EXPECT_TRUE(f.exception.empty());
  EXPECT_EQ(f.tickerPrefix, "");
  EXPECT_EQ(f.next, nullptr);
  EXPECT_EQ(bad.toOption(), std::nullopt);

  auto good = Result<int>::fromEither(7);
  EXPECT_TRUE(good.isSuccess());
  EXPECT_EQ(good.toOption(), 7);
  EXPECT_EQ(good.get(), 7);

  // With strings on both sides the type cannot tell failure from success, so the variant is built
  // by index, where 1 is the success.
  auto text = Result<std::string>::fromEither(
      std::variant<std::string, std::string>(std::in_place_index<1>, "v"));
  EXPECT_EQ(text, Result<std::string>(Result<std::string>::Success{"v"}));
}

TEST(ResultTest, TextForms) {
  EXPECT_EQ(Result<int>(Result<int>::Success{3}).toString(), "Success(3)");
  EXPECT_EQ(Result<int>(Failure{"bad"}).toString(), "Failure(bad,None,-1,List(),,None)");
  Failure full{"e",    std::filesystem::path("/w/build.vorn"),
               4,      {ExceptionInfo{"x.A", "m", {kRun}}, ExceptionInfo{"x.B", std::nullopt, {}}},
               "[1] ", std::make_shared<const Failure>("inner")};
  // Absent options print as None and present ones as Some(...). The ticker prefix is printed
  // without quotes, so its trailing blank shows up before the comma in "[1] ,".
  EXPECT_EQ(
      full.toString(),
      "Failure(e,Some(/w/build.vorn),4,List(ExceptionInfo(x.A,Some(m),List(a.B.run(B.scala:12))),"
      "ExceptionInfo(x.B,None,List())),[1] ,Some(Failure(inner,None,-1,List(),,None)))");
}

TEST(ResultTest, FailuresCompareNextByContent) {
  // a and b hold separate next objects with equal content, so comparing the pointers alone would
  // make them differ.
  Failure a{"e", std::nullopt, -1, {}, "", std::make_shared<const Failure>("n")};
  Failure b{"e", std::nullopt, -1, {}, "", std::make_shared<const Failure>("n")};
  Failure c{"e", std::nullopt, -1, {}, "", std::make_shared<const Failure>("m")};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, Failure{"e"});
}

TEST(ResultTest, FromExceptionRecordsTheChainOutermostFirst) {
  // Causes are passed at construction, so the innermost error is made first.
  auto inner = std::make_exception_ptr(IoError(std::nullopt));
  auto middle = std::make_exception_ptr(IllegalState("", inner));
  auto outer = std::make_exception_ptr(RuntimeError("key: value", middle));
  Failure f = Failure::fromException(outer);
  // The messages go into the records, so the failure's own error text stays empty.
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.index, -1);
  EXPECT_EQ(f.path, std::nullopt);
  const std::vector<ExceptionInfo> expected = {
      {"vorn::RuntimeError", "key: value", {}},  // split at the ": " after the type name
      {"vorn::IllegalState", "", {}},            // an empty message stays present
      {"vorn::IoError", std::nullopt, {}},       // no message: absent
  };
  EXPECT_EQ(f.exception, expected);
}

TEST(ResultTest, ForeignExceptionsAreRecordedToo) {
  Failure f = Failure::fromException(std::make_exception_ptr(std::out_of_range("idx")));
  // std::out_of_range is recorded under the name std::exception, with its what() text as the
  // message.
  EXPECT_EQ(f.exception, (std::vector<ExceptionInfo>{{"std::exception", "idx", {}}}));
  // A null exception pointer gives a failure without records instead of raising.
  EXPECT_TRUE(Failure::fromException(nullptr).exception.empty());
}

TEST(ResultTest, SerializedChainRoundTripsUnchanged) {
  // The second record has no message and a frame with line -2; both must come back exactly as they
  // are here.
  const std::vector<ExceptionInfo> records = {
      {"daemon.Failed", "it broke", {kRun, kMain}},
      {"java.io.IOException", std::nullopt, {{"x.Io", "read", "Io.java", -2}}},
  };
  // The first record becomes the exception itself and the next one its cause.
  SerializedException top = SerializedException::from(records);
  EXPECT_EQ(top.message(), "it broke");
  EXPECT_EQ(top.stack(), records[0].stack);
  EXPECT_EQ(top.info(), records[0]);
  ASSERT_TRUE(top.cause());
  // The records must show the stored class names, such as daemon.Failed, and not the C++ type that
  // carries them.
  EXPECT_EQ(Failure::fromException(std::make_exception_ptr(top)).exception, records);

  // A serialized link inside a chain of our own errors keeps its record, frames included.
  auto mixed = std::make_exception_ptr(RuntimeError("wrapped", std::make_exception_ptr(top)));
  // One record for the C++ wrapper, without frames, followed by the two original records.
  std::vector<ExceptionInfo> withOuter = {{"vorn::RuntimeError", "wrapped", {}}};
  withOuter.insert(withOuter.end(), records.begin(), records.end());
  EXPECT_EQ(Failure::fromException(mixed).exception, withOuter);
}

TEST(ResultTest, SerializedExceptionPassesRuntimeErrorHandlers) {
  bool passed = false;
  try {
    try {
      // The inner handler must not match. The exception then travels on to the outer handler for
      // Error, the one place that sets passed.
      throw SerializedException::from({{"x.A", "m", {}}});
    } catch (const RuntimeError&) {
      ADD_FAILURE() << "caught as a runtime error";
    }
  } catch (const Error& e) {
    passed = true;
    EXPECT_EQ(e.typeName(), "vorn::Result::SerializedException");
  }
  EXPECT_TRUE(passed);
}

TEST(ResultTest, SerializedFromEmptyListRaises) {
  try {
    SerializedException::from({});
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "causeChain must be non-empty");
  }
}

// An error whose cause is attached after it was raised, so a chain can come back to itself.
class LateCauseError : public RuntimeError {
 public:
  explicit LateCauseError(std::string m) : RuntimeError(std::move(m)) {}
  // Reads the slot on each call, so a cause assigned after the throw is seen by code that walks
  // the chain later.
  const std::exception_ptr& cause() const override { return *late_; }
  std::string typeName() const override { return "test::LateCauseError"; }
  // Shared, so that copies of the error, such as the one kept in an exception_ptr, refer to the
  // same slot. The slot starts out null, which means no cause.
  std::shared_ptr<std::exception_ptr> late_ = std::make_shared<std::exception_ptr>();
};

TEST(ResultTest, LoopingCauseChainEnds) {
  auto holderA = std::make_exception_ptr(LateCauseError("a"));
  auto holderB = std::make_exception_ptr(LateCauseError("b"));
  // The errors are hidden inside the exception pointers, so each is rethrown once to copy out the
  // pointer to its slot.
  std::shared_ptr<std::exception_ptr> lateA, lateB;
  try {
    std::rethrow_exception(holderA);
  } catch (const LateCauseError& e) {
    lateA = e.late_;
  }
  try {
    std::rethrow_exception(holderB);
  } catch (const LateCauseError& e) {
    lateB = e.late_;
  }
  *lateA = holderB;  // a -> b -> a -> ...
  *lateB = holderA;

  // Each error must be recorded once, a and then b, although following the causes would never end.
  // The printed stack trace has to stop at the same point.
  Failure f = Failure::fromException(holderA);
  EXPECT_EQ(f.exception, (std::vector<ExceptionInfo>{{"test::LateCauseError", "a", {}},
                                                     {"test::LateCauseError", "b", {}}}));
  EXPECT_EQ(stackTraceText(holderA),
            "test::LateCauseError: a\nCaused by: test::LateCauseError: b\n");
  *lateA = nullptr;  // break the reference cycle
  *lateB = nullptr;
}

TEST(ResultTest, CutOuterStack) {
  // Just the method name varies, so two frames are equal exactly when their names are.
  auto f = [](const char* m) { return StackFrame{"C", m, "C.java", 1}; };
  const std::vector<StackFrame> inner = {f("a"), f("b"), f("c"), f("d"), f("e")};
  struct Case {
    const char* name;
    std::vector<StackFrame> outer;
    int extra;
    std::vector<StackFrame> kept;
  };
  // Matching runs from the ends of both stacks. With outer {d, e} and extra 1, d and e match and c
  // goes as the extra frame, which leaves a and b. The extra count applies only when the whole
  // outer stack matched: {x, d, e} drops just d and e. Outer {e} with extra 9 would run past the
  // start and gives an empty list.
  const Case cases[] = {
      {"empty outer keeps all", {}, 0, inner},
      {"whole outer matches, extra dropped too", {f("d"), f("e")}, 1, {f("a"), f("b")}},
      {"partial match drops only the match", {f("x"), f("d"), f("e")}, 1, {f("a"), f("b"), f("c")}},
      {"no match", {f("x")}, 3, inner},
      {"dropping past the start gives nothing", {f("e")}, 9, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Failure::cutOuterStack(c.outer, c.extra, inner), c.kept);
  }
}

TEST(NonFatalTest, CapturesOrdinaryErrorsUnwrapped) {
  // Without the written return type, a body that only throws would deduce void, and Try would not
  // be tested with an int result here.
  auto vorn = NonFatal::Try([]() -> int { throw VornException("user"); });
  ASSERT_TRUE(vorn.isFailure());
  try {
    // Rethrowing shows that the stored error is still a VornException with its own text.
    std::rethrow_exception(vorn.error());
  } catch (const VornException& e) {
    EXPECT_STREQ(e.what(), "user");
  }
  EXPECT_TRUE(NonFatal::Try([] { throw SerializedException::from({{"x", "m", {}}}); }).isFailure());
  EXPECT_TRUE(NonFatal::Try([] { throw std::runtime_error("r"); }).isFailure());
  EXPECT_EQ(NonFatal::Try([] { return 5; }).get(), 5);
  EXPECT_TRUE(NonFatal::Try([] {}).isSuccess());
}

TEST(NonFatalTest, FatalErrorsPassThrough) {
  // Fatal errors must leave Try itself, so the check is around the call and no result is looked
  // at.
  EXPECT_THROW(NonFatal::Try([] { throw std::bad_alloc(); }), std::bad_alloc);
  // An int does not derive from std::exception and counts as fatal.
  EXPECT_THROW(NonFatal::Try([] { throw 42; }), int);
  EXPECT_FALSE(NonFatal::isNonFatal(std::make_exception_ptr(std::bad_alloc())));
  EXPECT_FALSE(NonFatal::isNonFatal(std::make_exception_ptr(42)));
  // A null pointer holds no error, so there is nothing that could be captured.
  EXPECT_FALSE(NonFatal::isNonFatal(nullptr));
  EXPECT_TRUE(NonFatal::isNonFatal(std::make_exception_ptr(IoError("x"))));
}

// Cancelling a thread unwinds it with a special exception that must not be captured: a
// handler that swallowed it would abort the whole process.
TEST(NonFatalTest, ThreadCancellationPassesThrough) {
  // The new thread sets both flags and the test thread reads them, so they are atomic.
  struct State {
    std::atomic<bool> started{false};
    std::atomic<bool> tryReturned{false};
  } state;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the state comes in through arg.
  auto body = [](void* arg) -> void* {
    auto* st = static_cast<State*>(arg);
    (void)NonFatal::Try([st] {
      st->started = true;
      // The loop has no exit of its own, so the thread can end only by being cancelled.
      for (;;) usleep(1000);  // a cancellation point
    });
    // Runs only if Try came back, which would mean that the cancellation was captured.
    st->tryReturned = true;
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, body, &state), 0);
  // Waits up to ten seconds for the body to start, so that the cancellation arrives while Try is
  // active and not before it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state.started && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(state.started);
  ASSERT_EQ(pthread_cancel(thread), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  // A cancelled thread joins with PTHREAD_CANCELED; a normal return would give the null from the
  // end of body.
  EXPECT_EQ(result, PTHREAD_CANCELED);
  EXPECT_FALSE(state.tryReturned);
}

}  // namespace
}  // namespace vorn
