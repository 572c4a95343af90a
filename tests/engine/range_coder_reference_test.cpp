// Randomised comparison of the range coder against a plain, unoptimised
// implementation of the same scheme kept here: frequency model with the
// 513-entry search table and its binary search, byte-by-byte normalisation,
// a division per symbol. Every result the coder exposes is compared after
// every call: return value, result length or count, the whole destination
// buffer (also past the result), and the full model state, over many
// streams, models carried across calls, limits, truncations and damage.
#include "engine/range_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Reference model ----

struct RefModel {
    // The 256 byte values and the end symbol, 256.
    static constexpr int kN = 257;
    bool ready = false;
    bool withSearch = false;
    // Updates left before Rescale must act. nextleft is the length of a second stretch in the same
    // interval, in which incr is one higher.
    int32_t left = 0;
    int32_t nextleft = 0;
    int32_t rescale = 0;
    int32_t targetrescale = 2000;
    int32_t incr = 0;
    // Cumulative counts used for coding: symbol s owns the values cf[s] up to but not including
    // cf[s + 1], out of 4096. newf collects the counts for the next table, so coding is not
    // affected until a rescale.
    uint16_t cf[kN + 1] = {};
    uint16_t newf[kN + 1] = {};
    uint16_t search[513] = {};

    // Each run gives the count of all symbols up to last, and the first run that reaches s wins:
    // 20 falls in {25, 12} and gets 12. Over the 257 symbols the counts add up to exactly 4096,
    // which Rescale checks, so a changed run must be balanced by another.
    static uint16_t InitialCount(int s) {
        static const struct {
            int last;
            uint16_t count;
        } runs[] = {{0, 1400}, {1, 640}, {2, 320}, {3, 240}, {4, 160}, {5, 120}, {6, 80},
                    {7, 64},   {8, 48},  {9, 40},  {10, 32}, {11, 24}, {15, 20}, {19, 16},
                    {25, 12},  {31, 8},  {47, 6},  {63, 5},  {95, 4},  {133, 3}, {256, 2}};
        for (const auto& r : runs) {
            if (s <= r.last) {
                return r.count;
            }
        }
        return 0;
    }

    void Init(bool search_) {
        withSearch = search_;
        // The two ends of cf are set here and nowhere else; Rescale fills only cf[1] to cf[256].
        cf[0] = 0;
        cf[kN] = 4096;
        newf[kN] = 0;
        for (uint16_t& e : search) {
            e = 0;
        }
        // Lookup reads one entry past the block of v, so the last block, 511, needs this one. It
        // names the end symbol.
        search[512] = kN - 1;
        // Set before Reset, because a failing Rescale calls Free, and ready must then stay false.
        ready = true;
        Reset();
    }

    void Free() { ready = false; }

    void Reset() {
        // 257 >> 4 is 16, and 16 | 2 is 18. Rescale doubles it at once, so the first interval is
        // 36 updates.
        rescale = (kN >> 4) | 2;
        // Must be zero before Rescale, which would otherwise take its short way out and leave the
        // tables unbuilt.
        nextleft = 0;
        for (int s = 0; s < kN; ++s) {
            newf[s] = InitialCount(s);
        }
        Rescale();
    }

    // Turns the collected counts into the coding table and halves them, so that older symbols
    // weigh less. The halving frees a share of the 4096, which the updates of the next interval
    // hand back, bringing the sum to 4096 again when it ends.
    void Rescale() {
        // Middle of an interval: only the increment changes and the tables stay as they are.
        if (nextleft > 0) {
            incr += 1;
            left = nextleft;
            nextleft = 0;
            return;
        }
        // The intervals grow 36, 72, 144, 288, 576, 1152 and then stay at 2000, so the model
        // adapts quickly at first and more calmly later.
        if (rescale < targetrescale) {
            rescale = std::min(2 * rescale, targetrescale);
        }
        int32_t c = cf[kN];
        int32_t missing = c;
        for (int i = kN - 1; i >= 1; --i) {
            c -= newf[i];
            cf[i] = static_cast<uint16_t>(c);
            // The | 1 keeps each count at 1 or more. A count of 0 would leave a symbol without an
            // interval, and it could not be coded.
            newf[i] = static_cast<uint16_t>((newf[i] >> 1) | 1);
            missing -= newf[i];
        }
        // What is left of 4096 after symbols 256 down to 1 must be the count of symbol 0; anything
        // else means that the sum was broken.
        if (c != newf[0]) {
            Free();
            throw std::logic_error("JnQSModel : Error in rescale frequency counts");
        }
        newf[0] = static_cast<uint16_t>((newf[0] >> 1) | 1);
        missing -= newf[0];
        // Spreads missing over the interval without a remainder. After the first rescale of a
        // fresh model missing is 1995 and the interval 36: incr is 55 and nextleft 15, so 21
        // updates add 55 and 15 add 56, which is 1155 + 840 = 1995.
        incr = missing / rescale;
        nextleft = missing % rescale;
        left = rescale - nextleft;
        if (withSearch) {
            // Runs from high symbols to low ones, so where several share a block of eight values,
            // the lowest is written last and stays.
            for (int i = kN; i >= 1; --i) {
                for (int j = cf[i - 1] >> 3; j <= (cf[i] - 1) >> 3; ++j) {
                    search[j] = static_cast<uint16_t>(i - 1);
                }
            }
        }
    }

    void Update(int s) {
        // The rescale waits for the update after the last one of an interval, so between calls the
        // model can rest with left at 0. The state comparison depends on this moment.
        if (left <= 0) {
            Rescale();
        }
        left -= 1;
        newf[s] = static_cast<uint16_t>(newf[s] + incr);
    }

    // Finds the symbol with cf[s] <= v < cf[s + 1] by narrowing lo and hi from the table. In a
    // fresh model v = 3190 is in block 398: lo is 12 and hi is 14, cf[13] is 3188, so the result
    // is 13. Needs v below 4096 and a model made with the search table.
    int Lookup(uint32_t v) const {
        int lo = search[v >> 3];
        int hi = search[(v >> 3) + 1] + 1;
        while (lo + 1 < hi) {
            const int mid = (lo + hi) >> 1;
            if (v < cf[mid]) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        return lo;
    }
};

// ---- Reference encoder ----

struct RefEncoder {
    RefModel model;
    bool busy = false;
    int32_t length = 0;
    bool overflow = false;
    const uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    int32_t written = 0;
    int32_t capacity = 0;
    // Holds 31 bits of the code value; bit 31 is the carry. The byte in buffer and the help bytes
    // after it are held back, because a carry can still change them.
    uint32_t low = 0;
    uint32_t range = 0;
    int32_t help = 0;
    uint8_t buffer = 0;
    int32_t bytecount = 0;

    // Leaves a ready model alone, so a second call does not lose the state learned from earlier
    // buffers.
    bool Init() {
        if (!model.ready) {
            model.Init(false);
        }
        return model.ready;
    }

    // At full capacity nothing is written and overflow is set, so bytes beyond the capacity stay
    // untouched.
    void Emit(uint8_t b) {
        if (written == capacity) {
            overflow = true;
            return;
        }
        dst[written++] = b;
    }

    void Normalize() {
        // Without this check a range of 0 would stay 0 when shifted and the loop would never end.
        if (range == 0) {
            throw std::logic_error("JnRangeEncode : Range Is Zero");
        }
        while (range <= 0x800000u) {
            // Three cases for the top byte of low. Below 0xFF no later carry can pass it, so the
            // bytes held back go out as they are. With bit 31 set the carry has come: buffer goes
            // up by one and the waiting 0xFF bytes become 0x00. At exactly 0xFF it is still open,
            // so one more byte waits.
            if (low <= 0x7F7FFFFFu) {
                Emit(buffer);
                for (; help > 0; --help) {
                    Emit(0xFF);
                }
                buffer = static_cast<uint8_t>(low >> 23);
            } else if (low & 0x80000000u) {
                Emit(static_cast<uint8_t>(buffer + 1));
                for (; help > 0; --help) {
                    Emit(0x00);
                }
                buffer = static_cast<uint8_t>(low >> 23);
            } else {
                help += 1;
            }
            range <<= 8;
            low = (low & 0x7FFFFFu) << 8;
            // Each shift accounts for one output byte, either written or still waiting in help.
            bytecount += 1;
        }
    }

    void Code(uint32_t lt, uint32_t next) {
        const uint32_t r = range >> 12;
        low += r * lt;
        // The symbol that reaches 4096 takes all the rest of the range, including what the
        // division by 4096 cut off.
        if (next < 4096) {
            range = r * (next - lt);
        } else {
            range -= r * lt;
        }
    }

    bool Encode(const uint8_t* s, uint8_t* d, int32_t srcLen, int32_t dstCap) {
        if (!model.ready || busy) {
            return false;
        }
        // Succeeds without touching the destination or the model.
        if (srcLen <= 0) {
            length = 0;
            return true;
        }
        busy = true;
        try {
            src = s;
            dst = d;
            capacity = dstCap < 0 ? 0 : dstCap;
            written = 0;
            overflow = false;
            low = 0;
            range = 0x80000000u;
            buffer = 0;
            help = 0;
            bytecount = 0;
            // Stops after the first symbol that does not fit. The updates made so far stay in the
            // model, and the coder under test must leave the same state.
            for (int32_t i = 0; i < srcLen && !overflow; ++i) {
                const int sym = src[i];
                Normalize();
                Code(model.cf[sym], model.cf[sym + 1]);
                model.Update(sym);
            }
            Normalize();
            // The end symbol is coded but never passed to Update. The decoder leaves it out as
            // well, which keeps both models in step.
            Code(model.cf[256], model.cf[257]);
            Normalize();
            // After k shifts the output is k + 5 bytes long: the held-back ones, the final byte t
            // and three for the count. So the count written at the end equals the length of the
            // whole output, as far as 24 bits hold it.
            bytecount += 5;
            const uint32_t count = static_cast<uint32_t>(bytecount);
            // The decoder reads the count bytes as a continuation of the code after t. When the
            // low 23 bits of low are below count >> 1, t followed by the count already lies above
            // low; otherwise t is rounded up. The range is above 0x800000 here, so the rounded
            // value still falls inside it.
            const uint32_t t = (low & 0x7FFFFFu) >= (count >> 1) ? (low >> 23) + 1 : (low >> 23);
            // t reaches 256 or more when there is a carry, which goes into the held-back bytes as
            // in Normalize.
            if (t < 256) {
                Emit(buffer);
                for (; help > 0; --help) {
                    Emit(0xFF);
                }
            } else {
                Emit(static_cast<uint8_t>(buffer + 1));
                for (; help > 0; --help) {
                    Emit(0x00);
                }
            }
            Emit(static_cast<uint8_t>(t & 0xFF));
            Emit(static_cast<uint8_t>((count >> 16) & 0xFF));
            Emit(static_cast<uint8_t>((count >> 8) & 0xFF));
            Emit(static_cast<uint8_t>(count & 0xFF));
            busy = false;
            if (overflow) {
                length = 0;
                return false;
            }
            length = written;
            return true;
        } catch (...) {
            // length keeps its earlier value on this way out, unlike after an overflow, which sets
            // it to 0.
            busy = false;
            return false;
        }
    }
};

// ---- Reference decoder ----

struct RefDecoder {
    RefModel model;
    bool busy = false;
    int32_t count = 0;
    bool overflow = false;
    const uint8_t* src = nullptr;
    int32_t inPos = 0;
    int32_t inLength = 0;
    uint32_t low = 0;
    uint32_t range = 0;
    uint32_t help = 0;
    uint8_t buffer = 0;

    bool Init() {
        if (!model.ready) {
            model.Init(true);
        }
        return model.ready;
    }

    // Unlike Init, this really starts over: Free clears ready, so Init builds a new model.
    bool Reset() {
        model.Free();
        return Init();
    }

    // Past the end it supplies zeros and notes the overflow, so the decoder can finish its current
    // step without reading outside the source.
    uint8_t NextByte() {
        if (inPos < inLength) {
            return src[inPos++];
        }
        overflow = true;
        return 0;
    }

    void Normalize() {
        if (range == 0) {
            throw std::logic_error("JnRangeDecode : Range Is Zero");
        }
        while (range <= 0x800000u) {
            // The code is shifted by one bit against the bytes, because the encoder works with 31
            // bits. The lowest bit of the previous byte goes to bit 7 and the upper seven bits of
            // the new byte go below it.
            low = (low << 8) | ((static_cast<uint32_t>(buffer) << 7) & 0xFF);
            buffer = NextByte();
            low |= buffer >> 1;
            range <<= 8;
        }
    }

    void Take(uint32_t lt, uint32_t next) {
        low -= help * lt;
        if (next <= 4095) {
            range = help * (next - lt);
        } else {
            range -= help * lt;
        }
    }

    bool Decode(const uint8_t* s, uint8_t* dst, int32_t srcLen, int32_t limit) {
        if (!model.ready || busy) {
            return false;
        }
        if (srcLen <= 0 || limit <= 0) {
            count = 0;
            return true;
        }
        busy = true;
        try {
            src = s;
            inLength = srcLen;
            overflow = false;
            // The first byte is the encoder's initial buffer and carries no code, so decoding
            // starts with the second, and a shorter source cannot be started.
            if (srcLen < 2) {
                overflow = true;
                count = 0;
                busy = false;
                return false;
            }
            inPos = 1;
            buffer = src[inPos++];
            // Starts with seven bits and a range of 128. The first Normalize shifts three times,
            // which brings the range to 0x80000000, the encoder's start value.
            low = buffer >> 1;
            range = 128;
            int32_t written = 0;
            while (written < limit && !overflow) {
                Normalize();
                // At least 2048, since Normalize leaves the range above 0x800000, so the division
                // below never divides by zero.
                help = range >> 12;
                // The quotient can exceed 4095 in the rest that belongs to the last symbol, or
                // with damaged input. The clamp also keeps the table index in Lookup within
                // bounds.
                const uint32_t v = std::min<uint32_t>(low / help, 4095);
                const int sym = model.Lookup(v);
                if (sym == 256) {
                    break;
                }
                // Written even if Normalize has just run out of input. count then becomes 0 while
                // the byte stays in dst, which the comparison of whole buffers sees.
                dst[written++] = static_cast<uint8_t>(sym);
                Take(model.cf[sym], model.cf[sym + 1]);
                model.Update(sym);
            }
            // Runs after every way out of the loop. Normalize may still run past the input here,
            // and then the whole call fails.
            Take(model.cf[256], model.cf[257]);
            Normalize();
            busy = false;
            count = overflow ? 0 : written;
            return !overflow;
        } catch (...) {
            busy = false;
            return false;
        }
    }
};

// ---- Comparison ----

template <typename Coder>
void ExpectSameModel(const Coder& coder, const RefModel& ref, const std::string& where) {
    const JnQSModel& m = coder.Model();
    ASSERT_EQ(m.Ready(), ref.ready) << where;
    // The tables of a freed model are not compared; it is enough that both sides report it as not
    // ready.
    if (!ref.ready) {
        return;
    }
    ASSERT_EQ(m.Left(), ref.left) << where;
    ASSERT_EQ(m.NextLeft(), ref.nextleft) << where;
    ASSERT_EQ(m.RescaleInterval(), ref.rescale) << where;
    ASSERT_EQ(m.Increment(), ref.incr) << where;
    for (int s = 0; s <= RefModel::kN; ++s) {
        ASSERT_EQ(m.Cum(s), ref.cf[s]) << where << " cf[" << s << "]";
    }
    for (int s = 0; s < RefModel::kN; ++s) {
        ASSERT_EQ(m.Count(s), ref.newf[s]) << where << " newf[" << s << "]";
    }
}

// Sources of several kinds: uniform over an alphabet, geometric (like
// move-to-front output), runs, text-like and picture-like bytes, and
// switching between them so the model keeps moving.
Bytes MakeSource(std::mt19937& rng, size_t n) {
    Bytes b(n);
    const int kind = static_cast<int>(rng() % 7);
    switch (kind) {
        case 0: {
            const uint32_t alphabet = 1 + rng() % 256;
            for (auto& v : b) {
                v = static_cast<uint8_t>(rng() % alphabet);
            }
            break;
        }
        case 1: {
            // p lies between 0.05 and 0.94, inside the open interval from 0 to 1 that the
            // distribution requires. Values above 255 are capped to fit a byte.
            std::geometric_distribution<int> pick(0.05 + (rng() % 90) / 100.0);
            for (auto& v : b) {
                v = static_cast<uint8_t>(std::min(pick(rng), 255));
            }
            break;
        }
        case 2: {
            size_t i = 0;
            while (i < n) {
                // One run in three takes any byte value, the others one from 0 to 3.
                const uint8_t value = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 4);
                const size_t run = 1 + rng() % 3000;
                for (size_t k = 0; k < run && i < n; ++k) {
                    b[i++] = value;
                }
            }
            break;
        }
        case 3: {
            static const char kWords[] = "the of and to in is was for on that with as by at it ";
            for (auto& v : b) {
                // The - 1 leaves out the terminating zero of kWords.
                v = static_cast<uint8_t>(rng() % 10 == 0 ? 'A' + rng() % 26
                                                         : kWords[rng() % (sizeof kWords - 1)]);
            }
            break;
        }
        case 4: {
            uint8_t prev = static_cast<uint8_t>(rng());
            for (auto& v : b) {
                // A step of -4 to 4 from the byte before, wrapping around at 0 and 255.
                prev = static_cast<uint8_t>(prev + static_cast<int>(rng() % 9) - 4);
                v = prev;
            }
            break;
        }
        case 5: {
            // High symbols next to the end symbol, and 255 in particular.
            for (auto& v : b) {
                v = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : 250 + rng() % 6);
            }
            break;
        }
        default: {
            size_t i = 0;
            while (i < n) {
                // At least 1, so the loop always moves on. Each piece draws its own kind and may
                // be a mixture again.
                const size_t part = 1 + rng() % 5000;
                Bytes piece = MakeSource(rng, std::min(part, n - i));
                std::copy(piece.begin(), piece.end(), b.begin() + static_cast<ptrdiff_t>(i));
                i += piece.size();
            }
            break;
        }
    }
    return b;
}

// Favours short buffers but also reaches 349999 bytes. The model needs 36 + 72 + 144 + 288 + 576 +
// 1152 = 2268 updates before its interval settles at 2000, so the longer ones are needed to test
// that state.
size_t PickLength(std::mt19937& rng) {
    switch (rng() % 6) {
        case 0:
            return rng() % 4;
        case 1:
            return rng() % 64;
        case 2:
            return rng() % 1000;
        case 3:
            return rng() % 20000;
        case 4:
            return 2000 + rng() % 60000;
        default:
            return rng() % 8 == 0 ? 100000 + rng() % 250000 : rng() % 5000;
    }
}

// Encodes one source with both encoders into prefilled buffers of the same
// capacity and checks they agree on everything.
Bytes EncodeBoth(JnRangeEncode& enc, RefEncoder& ref, const Bytes& src, int32_t capacity,
                 const std::string& where) {
    const int32_t n = static_cast<int32_t>(src.size());
    // Eight bytes more than the capacity, with a fixed fill, so a write past the limit shows as a
    // difference.
    Bytes out(static_cast<size_t>(std::max(capacity, 0)) + 8, 0xA5);
    Bytes refOut(out.size(), 0xA5);
    const bool ok = enc.Encode(src.data(), out.data(), n, capacity);
    const bool refOk = ref.Encode(src.data(), refOut.data(), n, capacity);
    EXPECT_EQ(ok, refOk) << where;
    EXPECT_EQ(enc.ResultLength(), ref.length) << where;
    EXPECT_EQ(out, refOut) << where;
    ExpectSameModel(enc, ref.model, where);
    // Empty after a failed call, so no partial output is passed on.
    out.resize(ok ? static_cast<size_t>(enc.ResultLength()) : 0);
    return out;
}

// A symbol has at least 1 of 4096 values and so costs about 12 bits at worst, which gives n + n /
// 2. The 64 covers the closing bytes: 1000 symbols get 1564 bytes.
int32_t RoomFor(size_t n) {
    return static_cast<int32_t>(n + n / 2 + 64);
}

TEST(RangeCoderReference, EncoderMatchesOverManyStreamsAndCapacities) {
    // The fixed seed makes a failure repeatable, and where then names the object and call.
    std::mt19937 rng(1234);
    for (int object = 0; object < 60; ++object) {
        JnRangeEncode enc;
        RefEncoder ref;
        ASSERT_TRUE(enc.Init());
        ASSERT_TRUE(ref.Init());
        const int calls = 1 + static_cast<int>(rng() % 5);
        for (int call = 0; call < calls; ++call) {
            const std::string where =
                "object " + std::to_string(object) + " call " + std::to_string(call);
            const Bytes src = MakeSource(rng, PickLength(rng));
            int32_t capacity = RoomFor(src.size());
            switch (rng() % 5) {
                case 0:  // too small by a random amount, down to nothing
                    capacity = static_cast<int32_t>(rng() % (src.size() + 16));
                    break;
                case 1:
                    capacity = rng() % 2 ? 0 : -1;
                    break;
                default:
                    break;
            }
            EncodeBoth(enc, ref, src, capacity, where);
            // Calling Init again in the middle must leave the learned model as it is; the next
            // comparison would show a reset.
            if (rng() % 4 == 0) {
                ASSERT_EQ(enc.Init(), ref.Init());
            }
        }
    }
}

struct DecodeCall {
    Bytes coded;
    int32_t limit;
};

// Damages a coded stream in one of several ways.
Bytes Damage(std::mt19937& rng, Bytes coded) {
    // An empty stream has nothing to damage, and rng() % coded.size() would divide by zero.
    if (coded.empty()) {
        return coded;
    }
    switch (rng() % 4) {
        case 0:  // cut short, down to nothing
            coded.resize(rng() % coded.size());
            break;
        case 1: {  // flipped bits
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                coded[rng() % coded.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            break;
        }
        case 2:  // a random tail
            for (size_t i = rng() % coded.size(); i < coded.size(); ++i) {
                coded[i] = static_cast<uint8_t>(rng());
            }
            break;
        default:  // the last byte dropped
            coded.pop_back();
            break;
    }
    return coded;
}

int32_t PickLimit(std::mt19937& rng, size_t symbols) {
    const int32_t n = static_cast<int32_t>(symbols);
    switch (rng() % 8) {
        case 0:
            return static_cast<int32_t>(rng() % (symbols + 1));  // 0 to n: cut by the limit
        case 1:
            return n;  // exactly the symbols, end symbol not read
        case 2:
            return n + 1;  // room for the end symbol, as the save reader asks
        case 3:
            return 1 + static_cast<int32_t>(rng() % 3);
        case 4:
            // 0, -1 or -2: decoding must succeed with a count of 0 and write nothing.
            return -static_cast<int32_t>(rng() % 3);
        default:
            return n + static_cast<int32_t>(rng() % 100);
    }
}

// Decodes with both decoders into prefilled buffers and compares everything.
void DecodeBoth(JnRangeDecode& dec, RefDecoder& ref, const Bytes& coded, int32_t limit,
                const std::string& where) {
    // As in EncodeBoth, eight bytes past the limit show a write that goes too far.
    const size_t room = static_cast<size_t>(std::max(limit, 0)) + 8;
    Bytes out(room, 0x5A);
    Bytes refOut(room, 0x5A);
    const int32_t length = static_cast<int32_t>(coded.size());
    const bool ok = dec.Decode(coded.data(), out.data(), length, limit);
    const bool refOk = ref.Decode(coded.data(), refOut.data(), length, limit);
    ASSERT_EQ(ok, refOk) << where;
    ASSERT_EQ(dec.ResultCount(), ref.count) << where;
    ASSERT_EQ(out, refOut) << where;
    ExpectSameModel(dec, ref.model, where);
}

TEST(RangeCoderReference, DecoderMatchesOverStreamsLimitsAndDamage) {
    std::mt19937 rng(98765);
    for (int object = 0; object < 120; ++object) {
        // One encoder's sequence of buffers, decoded by one decoder in order
        // (the model carries over), with some calls damaged or limited.
        RefEncoder enc;
        ASSERT_TRUE(enc.Init());
        JnRangeDecode dec;
        RefDecoder ref;
        ASSERT_TRUE(dec.Init());
        ASSERT_TRUE(ref.Init());
        const int calls = 1 + static_cast<int>(rng() % 6);
        for (int call = 0; call < calls; ++call) {
            const std::string where =
                "object " + std::to_string(object) + " call " + std::to_string(call);
            if (rng() % 6 == 0) {
                // Brisel starts each block on a fresh model.
                ASSERT_TRUE(enc.model.ready);
                enc.model.Reset();
                ASSERT_EQ(dec.Reset(), ref.Reset());
            }
            const Bytes src = MakeSource(rng, PickLength(rng));
            Bytes coded(static_cast<size_t>(RoomFor(src.size())));
            ASSERT_TRUE(enc.Encode(src.data(), coded.data(), static_cast<int32_t>(src.size()),
                                   static_cast<int32_t>(coded.size())));
            coded.resize(static_cast<size_t>(enc.length));
            // After a damaged or limited call the decoders' model no longer follows the encoder's,
            // and later streams decode to other symbols. The two decoders must still agree with
            // each other.
            if (rng() % 4 == 0) {
                coded = Damage(rng, coded);
            }
            DecodeBoth(dec, ref, coded, PickLimit(rng, src.size()), where);
            // A failed ASSERT in a helper leaves only that helper, so the test has to stop here
            // itself.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(RangeCoderReference, DecoderMatchesOnGarbage) {
    std::mt19937 rng(4242);
    JnRangeDecode longLived;
    RefDecoder longRef;
    ASSERT_TRUE(longLived.Init());
    ASSERT_TRUE(longRef.Init());
    for (int round = 0; round < 3000; ++round) {
        const std::string where = "round " + std::to_string(round);
        // One buffer in eight has 0 to 3 bytes, around the two that the decoder needs to start.
        Bytes garbage(rng() % 8 == 0 ? rng() % 4 : rng() % 2000);
        const uint32_t alphabet = rng() % 2 ? 256 : 1 + rng() % 8;
        for (auto& v : garbage) {
            // Many 0xFF bytes push the code value up, towards the clamp at 4095 and the end
            // symbol.
            v = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng() % alphabet);
        }
        if (!garbage.empty() && rng() % 2) {
            garbage[0] = 0x00;
        }
        const int32_t limit = PickLimit(rng, rng() % 3000);
        // Odd rounds use fresh decoders; even rounds use the long-lived pair, whose model keeps
        // whatever earlier garbage has done to it.
        if (round % 2) {
            JnRangeDecode dec;
            RefDecoder ref;
            ASSERT_TRUE(dec.Init());
            ASSERT_TRUE(ref.Init());
            DecodeBoth(dec, ref, garbage, limit, where);
        } else {
            DecodeBoth(longLived, longRef, garbage, limit, where + " (carried model)");
        }
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Streams that end exactly where normalisation reads its last bytes: every
// cut of a few short streams, with the limits around the symbol count.
TEST(RangeCoderReference, DecoderMatchesOnEveryCut) {
    std::mt19937 rng(777);
    for (int stream = 0; stream < 16; ++stream) {
        RefEncoder enc;
        ASSERT_TRUE(enc.Init());
        const Bytes src = MakeSource(rng, rng() % 300);
        Bytes coded(static_cast<size_t>(RoomFor(src.size())));
        ASSERT_TRUE(enc.Encode(src.data(), coded.data(), static_cast<int32_t>(src.size()),
                               static_cast<int32_t>(coded.size())));
        coded.resize(static_cast<size_t>(enc.length));
        // Includes the empty stream and the uncut one.
        for (size_t cut = 0; cut <= coded.size(); ++cut) {
            const Bytes part(coded.begin(), coded.begin() + static_cast<ptrdiff_t>(cut));
            const int32_t n = static_cast<int32_t>(src.size());
            for (int32_t limit : {1, n / 2, n, n + 1, n + 50}) {
                JnRangeDecode dec;
                RefDecoder ref;
                ASSERT_TRUE(dec.Init());
                ASSERT_TRUE(ref.Init());
                DecodeBoth(dec, ref, part, limit,
                           "stream " + std::to_string(stream) + " cut " + std::to_string(cut) +
                               " limit " + std::to_string(limit));
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(RangeCoderReference, LookupMatchesTheSearchTable) {
    std::mt19937 rng(31337);
    JnQSModel model;
    RefModel ref;
    ASSERT_TRUE(model.Init(true));
    ref.Init(true);
    for (int round = 0; round < 200; ++round) {
        // Compares all 4096 values, so each boundary between two symbols is covered in every
        // state.
        for (uint32_t v = 0; v < 4096; ++v) {
            ASSERT_EQ(model.Lookup(v), ref.Lookup(v)) << "round " << round << " v " << v;
        }
        const int updates = static_cast<int>(rng() % 3000);
        // A small spread piles the counts on a few symbols and lets the others sink towards 1.
        // Many symbols then share one block of eight values, where the binary search has the most
        // steps to do.
        const int spread = 1 + static_cast<int>(rng() % 256);
        for (int i = 0; i < updates; ++i) {
            // At most 255: the end symbol is never updated here, as in the coder itself.
            const int s = static_cast<int>(rng() % static_cast<uint32_t>(spread));
            model.Update(s);
            ref.Update(s);
        }
        if (rng() % 10 == 0) {
            model.Reset();
            ref.Reset();
        }
    }
}

}  // namespace
