// The declaration of the command line's options: each one's names, the kind of value it
// takes, whether help shows it, and the field of VornCliConfig it sets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launcher/VornCliConfig.hpp"

namespace vorn::VornCliOptions {

using Config = VornCliConfig;

enum class Kind {
  Flag,
  Boolean,
  OptionalBoolean,
  OptionalText,
  OptionalInt,
  TextList,
  TextMap,
  Path
};

using Target = std::variant<bool Config::*, std::optional<bool> Config::*,
                            std::optional<std::string> Config::*, std::optional<int32_t> Config::*,
                            std::vector<std::string> Config::*,
                            std::map<std::string, std::string> Config::*, AbsolutePath Config::*>;

// One declared option.
struct Option {
  std::string field;
  std::string name;  // the long name: declared, or formed from the field name
  bool aliasField;   // whether the field name itself is accepted too
  char shortName;    // 0: none
  Kind kind;
  bool hidden;
  std::string help;
  Target target;
};

// The help line of the task list, which is not an option.
inline constexpr const char* kTaskHelp = "The name or a query of the tasks(s) you want to build.";

// Every option, in declaration order; built once (thread-safe).
const std::vector<Option>& options();
// The option of a long name (or of its field name, where that is accepted); nullptr: none.
const Option* byLong(std::string_view name);
// The option of a short letter; nullptr: none.
const Option* byShort(char c);
// "--<long name>".
std::string displayName(const Option& o);

}  // namespace vorn::VornCliOptions
