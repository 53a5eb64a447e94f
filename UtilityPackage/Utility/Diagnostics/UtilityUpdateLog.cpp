#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"

#include "Packages/Support/Logger.h"

namespace Utility::UtilityUpdateLog {

namespace {

using BatchRenameCore::LogLevel;
using BatchRenameCore::Logger;

const Logger& logger() {
    static const Logger shared{std::string(Logger::applicationSubsystem), std::string(category)};
    return shared;
}

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-' || c == '%';
}

bool endsAddress(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Each address as "scheme://host" plus "/…" when anything followed the host.
std::string withoutAddressDetails(std::string_view text) {
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t marker = text.find("://", position);
        if (marker == std::string_view::npos) break;
        out.append(text.substr(position, marker + 3 - position));
        std::size_t end = marker + 3;
        while (end < text.size() && !endsAddress(text[end])) ++end;
        std::string_view authority = text.substr(marker + 3, end - marker - 3);
        std::size_t rest = authority.find_first_of("/?#");
        const bool hasDetails = rest != std::string_view::npos;
        if (hasDetails) authority = authority.substr(0, rest);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        out.append(authority);
        if (hasDetails) out.append("/…");
        position = end;
    }
    out.append(text.substr(position));
    return out;
}

std::string withoutLongRuns(std::string_view text) {
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        if (!isTokenCharacter(text[position])) {
            out += text[position++];
            continue;
        }
        std::size_t end = position;
        bool hasDigit = false;
        while (end < text.size() && isTokenCharacter(text[end])) {
            hasDigit = hasDigit || (text[end] >= '0' && text[end] <= '9');
            ++end;
        }
        if (end - position >= redactedRunLength && hasDigit) out.append("[redacted]");
        else out.append(text.substr(position, end - position));
        position = end;
    }
    return out;
}

void write(LogLevel level, std::string_view topic, std::string_view message) {
    logger().logWith(level, [&] { return redacted(std::string(topic) + ": " + std::string(message)); });
}

} // namespace

std::string redacted(std::string_view text) { return withoutLongRuns(withoutAddressDetails(text)); }

void failure(std::string_view topic, std::string_view cause) { write(LogLevel::error, topic, cause); }

void notice(std::string_view topic, std::string_view message) { write(LogLevel::notice, topic, message); }

} // namespace Utility::UtilityUpdateLog
