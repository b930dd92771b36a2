// The window's message line: a 3x5 bitmap font, the fade, and the
// composition over a copy of the picture.
#include "desktop/overlay.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/host.h"

namespace {

// Decides which message shows at a given moment and draws it in small bitmap letters on a darkened
// band at the picture's foot. Saying and holding only store text in one shared record; overlayNow
// reads that record against the host clock and yields a text and an opacity, two of the values
// overlayCompose takes. Composing touches none of the shared state, so its result depends on its
// arguments alone.
constexpr char kFirstGlyph = ' ';
constexpr char kLastGlyph = '_';
constexpr char kUnknownGlyph = '?';
constexpr int kCaseDistance = 'a' - 'A';

// Glyphs from ' ' to '_': five rows top to bottom, one octal digit each,
// whose bits 4, 2 and 1 are the left, middle and right pixels.
constexpr const char* kFont[] = {
    "00000", "22202", "55000", "57575", "36363", "41241", "25356", "22000",  //  !"#$%&'
    "12221", "42224", "05250", "02720", "00024", "00700", "00002", "11244",  // ()*+,-./
    "75557", "26227", "71747", "71717", "55711", "74717", "74757", "71111",  // 01234567
    "75757", "75717", "02020", "02024", "12421", "07070", "42124", "71202",  // 89:;<=>?
    "75743", "25755", "65656", "34443", "65556", "74647", "74644", "34553",  // @ABCDEFG
    "55755", "72227", "11153", "55655", "44447", "57755", "65555", "25552",  // HIJKLMNO
    "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55775",  // PQRSTUVW
    "55255", "55222", "71247", "64446", "44211", "32223", "25000", "00007",  // XYZ[\]^_
};
// 64 entries, blank (32) to underscore (95). glyphOf indexes by distance from the blank, so a
// missing entry would shift letters and overrun the table.
static_assert(std::size(kFont) == kLastGlyph - kFirstGlyph + 1);

// The rows of character `c`'s glyph.
const char* glyphOf(char c)
{
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - kCaseDistance);
    // Comes after the folding to capitals, since 'a' to 'z' lie past '_'. Bytes above 127 are
    // caught whether char is signed (below blank) or unsigned (above underscore).
    if (c < kFirstGlyph || c > kLastGlyph) c = kUnknownGlyph;
    return kFont[c - kFirstGlyph];
}

// `over` laid on `under` at `opacity` of 255, channel by channel.
uint32_t blend(uint32_t under, uint32_t over, int opacity)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((under >> shift) & 0xFF);
        const int b = static_cast<int>((over >> shift) & 0xFF);
        // Signed, as a darker `over` makes the step negative: 0 on 200 at 192 gives 200 - 150 =
        // 50.
        const int mixed = a + (b - a) * opacity / kOverlayOpaque;
        result |= static_cast<uint32_t>(mixed) << shift;
    }
    return result;
}

// Said and held text are kept apart, so a hold covers a said message without erasing it; the said
// one's clock runs on meanwhile.
struct OverlayState {
    std::string said;       // the last said message
    uint32_t saidAt = 0;    // when, in host ticks
    bool saying = false;    // a said message may still show
    std::string held;       // the held message, or empty
};
OverlayState overlayState;

} // namespace

int overlayOpacityAt(uint32_t ageMs)
{
    if (ageMs < kOverlayShowMs) return kOverlayOpaque;
    if (ageMs >= kOverlayShowMs + kOverlayFadeMs) return 0;
    // After both tests `left` is 1 to 500 and cannot wrap below zero. At age 1750 it is 250,
    // giving 250 * 255 / 500 = 127.
    const uint32_t left = kOverlayShowMs + kOverlayFadeMs - ageMs;
    return static_cast<int>(left * kOverlayOpaque / kOverlayFadeMs);
}

void overlayCompose(const uint32_t* in, uint32_t* out, int width, int height, const std::string& text, int opacity)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memcpy(out, in, pixels * sizeof(uint32_t));
    // Tested after the copy, so `out` holds the full picture even when no text is drawn.
    if (opacity <= 0 || text.empty() || height < kOverlayBandHeight) return;
    opacity = std::min(opacity, kOverlayOpaque);

    const int top = height - kOverlayBandHeight;
    // The last letter needs no gap after it: five letters take 5 * 4 - 1 + 4 = 23 pixels.
    const int textWidth = static_cast<int>(text.size()) * kOverlayAdvance - 1 + 2 * kOverlayMargin;
    const int bandWidth = std::min(width, textWidth);
    const int bandOpacity = opacity * kOverlayBandOpacity / kOverlayOpaque;
    for (int y = top; y < height; ++y) {
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * width;
        for (int x = 0; x < bandWidth; ++x) row[x] = blend(row[x], kOverlayBand, bandOpacity);
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const int left = kOverlayMargin + static_cast<int>(i) * kOverlayAdvance;
        // Only whole letters are drawn, which keeps the writes below inside the row.
        if (left + kOverlayGlyphWidth > width) break;
        const char* rows = glyphOf(text[i]);
        for (int r = 0; r < kOverlayGlyphHeight; ++r) {
            const int bits = rows[r] - '0';
            uint32_t* row = out + static_cast<ptrdiff_t>(top + kOverlayMargin + r) * width + left;
            for (int b = 0; b < kOverlayGlyphWidth; ++b) {
                if (bits & (4 >> b)) row[b] = blend(row[b], kOverlayInk, opacity);
            }
        }
    }
}

void overlaySay(const std::string& text)
{
    overlayState.said = text;
    overlayState.saidAt = hostTicksMs();
    overlayState.saying = true;
}

void overlayHold(const std::string& text)
{
    overlayState.held = text;
}

void overlayRelease()
{
    overlayState.held.clear();
}

OverlayLine overlayNow()
{
    if (!overlayState.held.empty()) return {overlayState.held, kOverlayOpaque, true};
    if (!overlayState.saying) return {std::string(), 0, false};
    // Unsigned subtraction keeps the age right when the tick count wraps between the two readings.
    const int opacity = overlayOpacityAt(hostTicksMs() - overlayState.saidAt);
    // A faded message is retired here, so a later wrapped age cannot bring it back.
    if (opacity == 0) overlayState.saying = false;
    return {overlayState.said, opacity, false};
}
