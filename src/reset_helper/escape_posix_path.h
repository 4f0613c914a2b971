// The backslash-escaped form of a path shown in the helper's error lines.
#pragma once

#include <string>
#include <string_view>

namespace TAV2020 {

// One backslash before every blank and every character of
// ! " # $ % & ' ( ) * , : ; < = > ? [ \ ] ` { | } ~ ; all other bytes unchanged.
std::string escapePOSIXPath(std::string_view path);

} // namespace TAV2020
