// The quick way to the header's node graph: libyaml's event parser, several times faster than
// yaml-cpp's and without its per-key allocations. It declines (nullopt) every text it cannot
// take exactly as the yaml-cpp reading would: a YAML error, a directive, an alias to an
// unknown anchor, deep nesting. Those go the exact way, which also owns every error message
// and every position.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "launcher/YamlTree.hpp"

namespace vorn::YamlEvents {

// The first document's graph (nullptr when the text holds none), with every bytePos 0; nullopt
// when the text must take the exact way.
std::optional<std::shared_ptr<const YamlTree::Node>> composeFirstDocument(const std::string& text);

}  // namespace vorn::YamlEvents
