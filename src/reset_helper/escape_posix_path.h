// The backslash-escaped form of a path (the bytes below). Nothing in kthelper
// calls it today: its lines name paths with pcore::escapedText,
// and it builds no shell command (docs/ARCHITECTURE.md, "Code no program
// reaches").
#pragma once

#include <string>
#include <string_view>

namespace TAV2020 {

// One backslash before every blank and every character of
// ! " # $ % & ' ( ) * , : ; < = > ? [ \ ] ` { | } ~ ; all other bytes unchanged.
std::string escapePOSIXPath(std::string_view path);

} // namespace TAV2020
