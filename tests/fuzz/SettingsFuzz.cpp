// The settings file: whatever it holds, reading it gives the VulkanArgs that the file says. The
// target reads the same bytes a second time on its own, in the file dialect the game's reader
// (inih's INIReader with its standard settings) defines, and every field must agree: width, height,
// full-screen flag, background colour, field of view, near and far planes, and the aspect ratio.
// Camera values that would blank the picture are refused and take their defaults.
//
// What the dialect makes of a key given twice: its values are joined with a line feed, so an
// integer or real read takes the first one (the number stops at the line feed) and a boolean read
// sees neither word and gives false. Absent keys and values that do not convert take the default.
#include "FuzzSupport.h"

#include "Settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using Values = std::map<std::string, std::string>;

constexpr size_t kLineBuffer = 200; // one read takes at most 199 bytes of a line
constexpr size_t kNameBuffer = 50;  // section and previous key names keep at most 49 characters

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1])) {
        --end;
    }
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

/// Where in `text`, from `from` on, the first of `stops` stands, or an inline comment (a ";" right
/// after white space) begins; text.size() when neither does.
size_t findStopOrComment(const std::string& text, size_t from, const char* stops)
{
    bool afterSpace = false;
    for (size_t i = from; i < text.size(); ++i) {
        if (stops != nullptr && std::strchr(stops, text[i]) != nullptr) {
            return i;
        }
        if (afterSpace && text[i] == ';') {
            return i;
        }
        afterSpace = isSpace(text[i]);
    }
    return text.size();
}

void store(Values& values, const std::string& section, const std::string& name, const std::string& value)
{
    std::string& stored = values[lowerCase(section + "=" + name)];
    if (!stored.empty()) {
        stored += "\n";
    }
    stored += value;
}

/// Every key of the file with its stored value, as the reader keeps them.
Values readValues(const uint8_t* data, size_t size)
{
    Values values;
    std::string section;
    std::string previousName;
    size_t position = 0;
    bool firstLine = true;
    while (position < size) {
        // One read: through the next line feed, or 199 bytes, whichever comes first.
        size_t end = position;
        while (end < size && end - position < kLineBuffer - 1) {
            if (data[end++] == '\n') {
                break;
            }
        }
        std::string line(reinterpret_cast<const char*>(data) + position, end - position);
        position = end;
        line = line.substr(0, line.find('\0')); // the reader sees a C string
        // A byte-order mark is skipped, and counts as text before the line's start.
        const bool markSkipped = firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0;
        if (markSkipped) {
            line.erase(0, 3);
        }
        firstLine = false;

        const std::string text = trimmed(line);
        const bool indented = !text.empty() && (markSkipped || isSpace(line[0]));
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue; // blank line or comment
        }
        if (indented && !previousName.empty()) {
            store(values, section, previousName, text); // continues the previous key's value
            continue;
        }
        if (text[0] == '[') {
            const size_t close = findStopOrComment(text, 1, "]");
            if (close < text.size() && text[close] == ']') {
                section = text.substr(1, close - 1).substr(0, kNameBuffer - 1);
                previousName.clear();
            }
            continue;
        }
        const size_t separator = findStopOrComment(text, 0, "=:");
        if (separator == text.size() || (text[separator] != '=' && text[separator] != ':')) {
            continue; // an error line, skipped
        }
        const std::string name = trimmed(text.substr(0, separator));
        std::string value = text.substr(separator + 1);
        value = trimmed(value.substr(0, findStopOrComment(value, 0, nullptr)));
        previousName = name.substr(0, kNameBuffer - 1);
        store(values, section, name, value);
    }
    return values;
}

const std::string* find(const Values& values, const char* section, const char* name)
{
    const auto it = values.find(std::string(section) + "=" + name);
    return it == values.end() ? nullptr : &it->second;
}

uint32_t integerOf(const Values& values, const char* section, const char* name, long long fallback)
{
    long long number = fallback;
    if (const std::string* value = find(values, section, name)) {
        char* end = nullptr;
        const long long parsed = std::strtoll(value->c_str(), &end, 0);
        if (end != value->c_str()) {
            number = parsed;
        }
    }
    return static_cast<uint32_t>(static_cast<unsigned long long>(number));
}

float realOf(const Values& values, const char* section, const char* name, double fallback)
{
    double number = fallback;
    if (const std::string* value = find(values, section, name)) {
        char* end = nullptr;
        const double parsed = std::strtod(value->c_str(), &end);
        if (end != value->c_str()) {
            number = parsed;
        }
    }
    return static_cast<float>(number);
}

bool booleanOf(const Values& values, const char* section, const char* name)
{
    const std::string* value = find(values, section, name);
    if (value == nullptr) {
        return false;
    }
    const std::string word = lowerCase(*value);
    return word == "true" || word == "yes" || word == "on" || word == "1";
}

bool same(float read, float expected)
{
    return (std::isnan(read) && std::isnan(expected)) || read == expected;
}

[[noreturn]] void differs(const char* field, double read, double expected)
{
    std::fprintf(stderr, "settings field %s read as %.9g, the file says %.9g\n", field, read, expected);
    std::abort();
}

// Camera values the projection cannot use take their defaults: a field of view not strictly
// between 0 and 180 degrees, a near plane not above 0, a far plane that is not finite or not beyond
// the near one; a near plane that even the default far plane is not beyond goes back to its own.
void refuseDegenerateCamera(VulkanArgs& expected)
{
    if (!(expected.fov > 0.0f && expected.fov < 180.0f)) {
        expected.fov = 60.0f;
    }
    if (!(std::isfinite(expected.near) && expected.near > 0.0f)) {
        expected.near = 0.1f;
    }
    if (!(std::isfinite(expected.far) && expected.far > expected.near)) {
        expected.far = 100.0f;
    }
    if (!(expected.far > expected.near)) {
        expected.near = 0.1f;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("settings.ini");
    VulkanArgs args;
    readSettingsFile(input.write(data, size), args);

    const Values values = readValues(data, size);
    VulkanArgs expected;
    expected.width = integerOf(values, "window", "width", 1000);
    expected.height = integerOf(values, "window", "height", 1000);
    expected.fullscreen = booleanOf(values, "window", "fullscreen");
    expected.background_r = realOf(values, "window", "background_r", 0.05);
    expected.background_g = realOf(values, "window", "background_g", 0.05);
    expected.background_b = realOf(values, "window", "background_b", 0.05);
    expected.fov = realOf(values, "camera", "fov", 60.0);
    expected.near = realOf(values, "camera", "near", 0.1);
    expected.far = realOf(values, "camera", "far", 100.0);
    refuseDegenerateCamera(expected);
    expected.aspect = static_cast<float>(expected.width) / static_cast<float>(expected.height);

    if (args.title != "Skidmire") {
        std::fprintf(stderr, "the title is not the game's\n");
        std::abort();
    }
    if (args.width != expected.width) differs("width", args.width, expected.width);
    if (args.height != expected.height) differs("height", args.height, expected.height);
    if (args.fullscreen != expected.fullscreen) differs("fullscreen", args.fullscreen, expected.fullscreen);
    if (!same(args.background_r, expected.background_r)) differs("background_r", args.background_r, expected.background_r);
    if (!same(args.background_g, expected.background_g)) differs("background_g", args.background_g, expected.background_g);
    if (!same(args.background_b, expected.background_b)) differs("background_b", args.background_b, expected.background_b);
    if (!same(args.fov, expected.fov)) differs("fov", args.fov, expected.fov);
    if (!same(args.near, expected.near)) differs("near", args.near, expected.near);
    if (!same(args.far, expected.far)) differs("far", args.far, expected.far);
    if (!same(args.aspect, expected.aspect)) differs("aspect", args.aspect, expected.aspect);
    return 0;
}
