/*
 * Fills buffers with repeatable bytes of three textures: word-like text, image-like pixels and
 * plain noise. Each function seeds its own generator and keeps no state between calls, so equal
 * arguments give equal bytes. The text and pixel builders append whole words or rows until the
 * size is reached, then trim the surplus. Adding, dropping or reordering a random draw changes the
 * output that follows it.
 */
#include "sample_bytes.h"

#include <random>
#include <string>

namespace tools {

std::vector<uint8_t> TextLikeBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* const kSyllables[] = {"ka",  "ri", "to", "ne",  "sha", "mi",  "lo", "ven",
                                             "dar", "su", "el", "mon", "the", "and", "or", "in",
                                             "qu",  "ae", "yo", "bri", "sel", "tob", "a",  "e"};
    constexpr int kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
    // A vocabulary with a skewed use, like words in prose.
    std::vector<std::string> words;
    for (int w = 0; w < 400; ++w) {
        std::string word;
        const int parts = 1 + static_cast<int>(rng() % 3);
        for (int p = 0; p < parts; ++p) {
            word += kSyllables[rng() % kSyllableCount];
        }
        words.push_back(word);
    }
    std::vector<uint8_t> out;
    // One pass adds at most 11 bytes (three syllables of three letters, a mark and a separator),
    // so the overshoot fits in the spare 32.
    out.reserve(size + 32);
    int sentence = 0;
    int line = 0;
    while (out.size() < size) {
        const double u = std::generate_canonical<double, 32>(rng);
        // Cubing favours low indexes: u = 0.5 gives 0.125 * 400 = 50, so about half the picks fall
        // on the first 50 words.
        const size_t pick = static_cast<size_t>(u * u * u * static_cast<double>(words.size()));
        std::string word = words[pick];
        if (sentence == 0) {
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        out.insert(out.end(), word.begin(), word.end());
        ++sentence;
        line += static_cast<int>(word.size()) + 1;
        // The count already includes this word, so a sentence has at least seven; from there each
        // word ends it one time in five.
        if (sentence > 6 && rng() % 5 == 0) {
            out.push_back(rng() % 4 == 0 ? '?' : '.');
            sentence = 0;
        } else if (rng() % 11 == 0) {
            out.push_back(',');
        }
        if (line > 70) {
            out.push_back('\n');
            line = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> PictureLikeBytes(size_t size, uint32_t seed, int width) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + static_cast<size_t>(width) * 3);
    const int cx = 100 + static_cast<int>(rng() % 400);
    const int cy = 80 + static_cast<int>(rng() % 200);
    for (int y = 0; out.size() < size; ++y) {
        for (int x = 0; x < width; ++x) {
            int r = (x * 255) / width;
            int g = (y * 3) & 255;
            int b = 128 + ((x + y) >> 3) % 64;
            const int dx = x - cx;
            // Wrapping y at 480 repeats the disc down a tall picture.
            const int dy = (y % 480) - cy;
            if (dx * dx + dy * dy < 90 * 90) {  // a flat disc
                r = 230;
                g = 40;
                b = 60;
            } else if (((x / 40) + (y / 40)) % 7 == 0) {  // flat tiles
                r = g = b = 20;
            } else {
                const int noise = static_cast<int>(rng() % 5) - 2;
                r += noise;
                g += noise;
                b -= noise;
            }
            // The clamp matters where a ramp touches its end: r = 0 with noise -2 would wrap to
            // 254. Blue is stored first.
            out.push_back(static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b));
            out.push_back(static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g));
            out.push_back(static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r));
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& v : out) {
        v = static_cast<uint8_t>(rng() >> 24);
    }
    return out;
}

}  // namespace tools
