#include "MaterialLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The texture map names the reader knows. It writes a map through the current material, and tells
// the names apart without regard to case and by their first letters only, so "map_kdx" is taken for
// a map_Kd statement.
constexpr const char* kTextureMaps[] = {
    "map_Kd", "map_Ka", "map_Ks", "map_d", "map_emissive", "map_Ke", "map_bump", "bump", "map_Kn",
    "norm", "disp", "map_disp", "map_ns", "map_Pr", "map_Pm", "map_Ps",
};

// The byte-order marks of UTF-16 and UTF-32 text, longest first.
constexpr std::string_view kWideTextMarks[] = {"\x00\x00\xFE\xFF"sv, "\xFF\xFE\x00\x00"sv, "\xFE\xFF"sv, "\xFF\xFE"sv};
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF"sv;

// The reader's buffers for the word of one number: a colour component's or a bump multiplier's, and
// a single value's. A longer word is read in pieces, the last character of one piece read again as
// the first of the next.
constexpr size_t kColourWordBuffer = 1024;
constexpr size_t kValueWordBuffer = 2048;

char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lowerCase(a) == lowerCase(b); });
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// True for a statement that makes a new material: the reader takes "ne" and "Ne" for newmtl.
bool startsAMaterial(std::string_view statement)
{
    return statement.size() >= 2 && (statement[0] == 'n' || statement[0] == 'N') && statement[1] == 'e';
}

// True for a texture map statement: the reader looks for a map name only behind these first letters.
bool isTextureMap(std::string_view statement)
{
    const bool readAsTextureMap = startsWith(statement, "m") || startsWith(statement, "b") || startsWith(statement, "no") ||
                                  startsWith(statement, "No") || startsWith(statement, "disp");
    return readAsTextureMap && std::any_of(std::begin(kTextureMaps), std::end(kTextureMaps),
                                           [&](const char* name) { return startsWithIgnoringCase(statement, name); });
}

// True for a statement the reader writes into the current material without testing it first.
bool needsAMaterial(std::string_view statement)
{
    // An anisotropy value is read first: one that is no number fails the import anyway.
    return startsWith(statement, "a") || isTextureMap(statement);
}

// Calls `visit` with each statement of `text` as the reader splits it and the line an editor shows
// it on, until `visit` returns false. The reader ends a statement at any of "\n\r\f\0" and skips the
// blanks that begin the next one; a blank at the very start of the text is not skipped, which makes
// the reader drop that line.
void forEachStatement(std::string_view text, const std::function<bool(std::string_view, int)>& visit)
{
    int lineNumber = 1;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find_first_of("\n\r\f\0"sv, start), text.size());
        const size_t first = start == 0 ? 0 : std::min(text.find_first_not_of(" \t", start), end);
        const int statementLine = lineNumber;
        lineNumber += end < text.size() && text[end] == '\n' ? 1 : 0;
        start = end + 1;
        if (!visit(text.substr(first, end - first), statementLine)) {
            return;
        }
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when the reader takes `word` as a number: a sign, then "nan" or "inf" (any case), or digits
// or a decimal point or comma followed by one. What follows is read leniently, but an exponent
// needs a digit.
bool readsAsNumber(std::string_view word)
{
    const auto at = [&](size_t i) { return i < word.size() ? word[i] : '\0'; };
    size_t i = at(0) == '-' || at(0) == '+' ? 1 : 0;
    const std::string_view rest = word.substr(i);
    if (startsWithIgnoringCase(rest, "nan") || startsWithIgnoringCase(rest, "inf")) {
        return true;
    }
    const auto isSeparator = [](char c) { return c == '.' || c == ','; };
    if (!isDigit(at(i)) && !(isSeparator(at(i)) && isDigit(at(i + 1)))) {
        return false;
    }
    if (!isSeparator(at(i))) {
        // The whole part, as a 64-bit count: where it overflows the reader stops reading the number.
        uint64_t value = 0;
        for (; isDigit(at(i)); ++i) {
            const uint64_t next = value * 10 + static_cast<uint64_t>(at(i) - '0');
            if (next < value) {
                return true;
            }
            value = next;
        }
    }
    if (isSeparator(at(i)) && isDigit(at(i + 1))) {
        for (++i; isDigit(at(i)); ++i) {
        }
    } else if (at(i) == '.') {
        ++i; // a trailing point is taken, a trailing comma is not
    }
    if (at(i) == 'e' || at(i) == 'E') {
        ++i;
        i += at(i) == '-' || at(i) == '+' ? 1 : 0;
        return isDigit(at(i));
    }
    return true;
}

// One statement as the reader works through it: words separated by blanks, up to the line's end.
class StatementReading {
public:
    explicit StatementReading(std::string_view statement) : m_text(statement) {}

    /// Whether the reader reads the value word at `from` (a missing one counts as 0).
    bool valueReads(size_t from) const
    {
        const std::string_view word = wordAt(from, kValueWordBuffer).first;
        return word.empty() || readsAsNumber(word);
    }

    /// Whether the reader reads the colour at `from`: one number, or three when more follows the
    /// first on the line.
    bool colourReads(size_t from) const
    {
        size_t position = from;
        for (int component = 0; component < 3; ++component) {
            const auto [word, next] = wordAt(position, kColourWordBuffer);
            if (!readsAsNumber(word)) {
                return false;
            }
            position = next;
            if (component == 0 && position >= m_text.size()) {
                return true;
            }
        }
        return true;
    }

    /// Whether the reader reads the options before a texture map's file name: words that begin
    /// with '-', each option taking its values with it; only a bump multiplier is read as a number.
    bool textureOptionsRead() const
    {
        struct Option {
            std::string_view name;
            int words; ///< the option and its values
        };
        // In the order the reader compares them, each by its length: "-texres" is not taken for "-t".
        constexpr Option kOptions[] = {{"-clamp", 2}, {"-type", 2},   {"-bm", 2},     {"-blendu", 2}, {"-blendv", 2},
                                       {"-boost", 2}, {"-texres", 2}, {"-imfchan", 2}, {"-mm", 3},     {"-o", 4},
                                       {"-s", 4},     {"-t", 4}};
        size_t position = nextWord(0);
        while (position < m_text.size() && m_text[position] == '-') {
            const std::string_view rest = m_text.substr(position);
            int words = 1;
            for (const Option& option : kOptions) {
                if (startsWithIgnoringCase(rest, option.name)) {
                    words = option.words;
                    if (option.name == "-bm" && !readsAsNumber(wordAt(nextWord(position), kColourWordBuffer).first)) {
                        return false;
                    }
                    break;
                }
            }
            for (int w = 0; w < words; ++w) {
                position = nextWord(position);
            }
        }
        return true;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }

    size_t skipBlanks(size_t position) const
    {
        while (position < m_text.size() && isBlank(m_text[position])) {
            ++position;
        }
        return position;
    }

    /// The start of the word after the one at `position`.
    size_t nextWord(size_t position) const
    {
        while (position < m_text.size() && !isBlank(m_text[position])) {
            ++position;
        }
        return skipBlanks(position);
    }

    /// The word the reader copies from `position` into a buffer of `buffer` bytes, and where it
    /// goes on: a word that fills the buffer stops on its last character copied.
    std::pair<std::string_view, size_t> wordAt(size_t position, size_t buffer) const
    {
        const size_t first = skipBlanks(position);
        size_t end = first;
        while (end < m_text.size() && !isBlank(m_text[end])) {
            if (end + 1 - first == buffer - 1) {
                return {m_text.substr(first, buffer - 1), end};
            }
            ++end;
        }
        return {m_text.substr(first, end - first), end};
    }

    std::string_view m_text;
};

// Whether the reader gets through `statement`: `hasMaterial` once a newmtl came before it.
bool statementReads(std::string_view statement, bool hasMaterial)
{
    if (statement.empty()) {
        return true;
    }
    const StatementReading reading(statement);
    const char second = statement.size() > 1 ? statement[1] : '\0';
    switch (statement[0]) {
    case 'K':
    case 'k':
        // Ka, Kd, Ks and Ke: ambient, diffuse, specular and emissive colours.
        return !hasMaterial || std::string_view("adse").find(second) == std::string_view::npos || reading.colourReads(2);
    case 'T':
        if (second == 'r') {
            return reading.valueReads(2); // read even without a material
        }
        return !hasMaterial || second != 'f' || reading.colourReads(2);
    case 'd':
        if (startsWith(statement, "disp")) {
            return !hasMaterial || reading.textureOptionsRead();
        }
        return !hasMaterial || reading.valueReads(1);
    case 'N':
    case 'n':
        if (second == 'o') {
            return !hasMaterial || !isTextureMap(statement) || reading.textureOptionsRead();
        }
        return !hasMaterial || (second != 's' && second != 'i') || reading.valueReads(2);
    case 'P':
        if (!hasMaterial) {
            return true;
        }
        switch (second) {
        case 'r':
        case 'm': return reading.valueReads(2);
        case 's': return reading.colourReads(2);
        case 'c': return reading.valueReads(statement.size() > 2 && statement[2] == 'r' ? 3 : 2);
        default: return true;
        }
    case 'a':
        return !hasMaterial || reading.valueReads(1);
    case 'm':
    case 'b':
        return !hasMaterial || !isTextureMap(statement) || reading.textureOptionsRead();
    default:
        return true;
    }
}

} // namespace

std::string materialLibraryRefusal(const std::string& path, const std::string& bytes)
{
    // Named as written: UTF-16 and UTF-32 text with its zero bytes dropped and its mark skipped,
    // so that the line names the statement an editor shows.
    std::string_view text = bytes;
    std::string narrowed;
    const auto wideMark = std::find_if(std::begin(kWideTextMarks), std::end(kWideTextMarks),
                                       [&](std::string_view mark) { return startsWith(text, mark); });
    const bool wide = wideMark != std::end(kWideTextMarks);
    if (startsWith(text, kUtf8Mark)) {
        text.remove_prefix(kUtf8Mark.size());
    } else if (wide) {
        narrowed = bytes.substr(wideMark->size());
        narrowed.erase(std::remove(narrowed.begin(), narrowed.end(), '\0'), narrowed.end());
        text = narrowed;
    }

    std::string refusal;
    forEachStatement(text, [&](std::string_view statement, int line) {
        if (startsAMaterial(statement)) {
            return false;
        }
        if (needsAMaterial(statement)) {
            // The statement's name as far as it is printable, for the error line.
            const auto nameEnd = std::find_if(statement.begin(), statement.end(),
                                              [](char c) { return !std::isgraph(static_cast<unsigned char>(c)); });
            const std::string name(statement.begin(), statement.begin() + std::min<std::ptrdiff_t>(nameEnd - statement.begin(), 32));
            refusal = "Refusing to read the material library '" + path + "': its line " + std::to_string(line) + " (" + name +
                      ") comes before the first newmtl statement, so it belongs to no material.";
            return false;
        }
        return true;
    });
    if (refusal.empty() && wide) {
        // The reader does not convert such text: every character becomes a statement of its own
        // between zero bytes, an "a" among them an anisotropy value written through no material.
        refusal = "Refusing to read the material library '" + path +
                  "': it is UTF-16 or UTF-32 text, which the model importer reads as single bytes.";
    }
    return refusal;
}

bool importerFailsOnMaterialLibrary(const std::string& bytes)
{
    // The reader turns down a file too short to hold a byte-order mark of any kind, unless it is empty.
    if (!bytes.empty() && bytes.size() < 8) {
        return true;
    }
    std::string_view text = bytes;
    if (startsWith(text, kUtf8Mark)) {
        text.remove_prefix(kUtf8Mark.size());
    }
    bool hasMaterial = false;
    bool fails = false;
    forEachStatement(text, [&](std::string_view statement, int) {
        hasMaterial = hasMaterial || startsAMaterial(statement);
        fails = !statementReads(statement, hasMaterial);
        return !fails;
    });
    return fails;
}
