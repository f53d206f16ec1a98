/*
 * Lays out a JSON value as text, leaving only the spelling of scalars to the library. append
 * chooses the form of a value, and appendExpanded calls it again for each member, so nesting
 * follows from recursion with indent as the number of leading spaces of the current level.
 */
#include "tools/vyrls/JsonText.h"

namespace nKoVyrLs_15_0 {
namespace {

std::string scalar(const tJson& value)
{
    // An indent of -1 keeps the value on one line; replace is needed because the default handler
    // throws on invalid UTF-8.
    return value.dump(-1, ' ', false, tJson::error_handler_t::replace);
}

bool holdsOnlyScalars(const tJson& value)
{
    for (const tJson& member : value) {
        if (member.is_structured()) {
            return false;
        }
    }
    return true;
}

void append(std::string& out, const tJson& value, size_t indent);

void appendInline(std::string& out, const tJson& value)
{
    out += value.is_object() ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += first ? "" : ", ";
        first = false;
        if (value.is_object()) {
            out += jsonString(it.key()) + ": ";
        }
        out += scalar(*it);
    }
    out += value.is_object() ? '}' : ']';
}

void appendExpanded(std::string& out, const tJson& value, size_t indent)
{
    out += value.is_object() ? "{\n" : "[\n";
    // With an indent of 2, members get 4 leading spaces and the closing bracket gets 2; the
    // opening one goes where the text already stands.
    const std::string inner(indent + 2, ' ');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += first ? "" : ",\n";
        first = false;
        out += inner;
        if (value.is_object()) {
            out += jsonString(it.key()) + ": ";
        }
        append(out, *it, indent + 2);
    }
    out += '\n' + std::string(indent, ' ') + (value.is_object() ? '}' : ']');
}

void append(std::string& out, const tJson& value, size_t indent)
{
    if (!value.is_structured()) {
        out += scalar(value);
    } else if (value.empty()) {
        out += value.is_object() ? "{}" : "[]";
    } else if (holdsOnlyScalars(value)) {
        appendInline(out, value);
    } else {
        appendExpanded(out, value, indent);
    }
}

}  // namespace

std::string jsonString(std::string_view text)
{
    return scalar(tJson(std::string(text)));
}

std::string jsonDocument(const tJson& value)
{
    std::string out;
    append(out, value, 0);
    return out + '\n';
}

std::string jsonLine(const tJson& value)
{
    return scalar(value);
}

}  // namespace nKoVyrLs_15_0
