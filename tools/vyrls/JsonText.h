#pragma once
// JSON in and out of vyrls, through nlohmann/json. Text that is not valid
// UTF-8 is written with U+FFFD in its place, so the output always parses.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace nKoVyrLs_15_0 {

// Members keep the order in which they were added.
using tJson = nlohmann::ordered_json;

// "formatVersion" of every JSON form vyrls writes (view, --check, --expect, --watch),
// and of the installed schema, share/kovyrmgr/vyrls.schema.json. Outputs without it
// are of version 1: no "parent", no "link". Raised when a member changes meaning or goes.
inline constexpr int kJsonFormatVersion = 2;

// The text as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

// vyrls' layout: two spaces per level, and a container that holds only
// numbers, texts and nulls on one line ("downstreamPortName": ["A", "B"]).
// Ends with a line break.
std::string jsonDocument(const tJson& value);

// The value on one line, without a line break: one record of a stream.
std::string jsonLine(const tJson& value);

}  // namespace nKoVyrLs_15_0
