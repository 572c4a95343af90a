/*
 * Tests the calendar arithmetic of GameState: dates and times set from packed decimal numbers, the
 * day phase derived from the hour, the comparison with an optional end moment, and additions of
 * days, hours and minutes. The fixture writes a start moment straight into the record, runs an
 * operation and reads the fields back. Fixed tables cover the edge cases; StepModel then repeats
 * the additions one day or hour at a time as a reference for many more combinations.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scenario/game_state.h"

namespace {

struct Moment {
    int month, day, hour, minute;
};

bool operator==(const Moment& a, const Moment& b) {
    return a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

std::ostream& operator<<(std::ostream& os, const Moment& m) {
    return os << m.month << "/" << m.day << " " << m.hour << ":" << m.minute;
}

class Calendar : public ::testing::Test {
protected:
    void SetUp() override {
        s_ = std::make_unique<GameState>();
        s_->Reset();
    }
    // Writes the fields directly, past the range checks of SetDate and SetTime, which is what
    // allows starts such as 2/31. dayPhase and clockFraction keep their old values, so a test that
    // depends on them must set them itself.
    void Set(Moment m) {
        s_->month = static_cast<int8_t>(m.month);
        s_->day = static_cast<int8_t>(m.day);
        s_->hour = static_cast<int8_t>(m.hour);
        s_->minute = static_cast<int8_t>(m.minute);
    }
    void SetEnd(Moment m) {
        s_->endMonth = static_cast<int8_t>(m.month);
        s_->endDay = static_cast<int8_t>(m.day);
        s_->endHour = static_cast<int8_t>(m.hour);
        s_->endMinute = static_cast<int8_t>(m.minute);
    }
    Moment Now() const { return {s_->month, s_->day, s_->hour, s_->minute}; }
    Moment End() const { return {s_->endMonth, s_->endDay, s_->endHour, s_->endMinute}; }

    std::unique_ptr<GameState> s_;
};

TEST_F(Calendar, DaysInMonth) {
    // Indexed by month, with 0 and 13 as invalid neighbours that yield 0 days. A moment has no
    // year, so February has 28 days and there is no leap day.
    const int32_t expected[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
    for (int32_t m = 0; m <= 13; ++m) {
        EXPECT_EQ(GameState::DaysInMonth(m), expected[m]) << m;
    }
    EXPECT_EQ(GameState::DaysInMonth(-1), 0);
}

TEST_F(Calendar, SetDate) {
    struct Case {
        Moment from;
        int32_t mmdd;
        Moment to;
    };
    // The argument is read as MMDD: 1231 gives month 12 and day 31. Each part is taken only if it
    // fits, the month first, and the day is then measured against the month now in force. So 229
    // from 3/5 moves to February, rejects 29 and keeps day 5. Digits above the fourth drop out.
    const Case cases[] = {
        {{2, 10, 10, 0}, 1231, {12, 31, 10, 0}},
        {{1, 31, 10, 0}, 231, {2, 31, 10, 0}},  // February taken, 31 does not fit it
        {{3, 5, 10, 0}, 229, {2, 5, 10, 0}},
        {{3, 5, 10, 0}, 228, {2, 28, 10, 0}},
        {{3, 5, 10, 0}, 1300, {3, 5, 10, 0}},
        {{3, 5, 10, 0}, 1, {3, 1, 10, 0}},  // month 0 kept, day 1 fits March
        {{3, 5, 10, 0}, 51231, {12, 31, 10, 0}},
        {{3, 5, 10, 0}, 0, {3, 5, 10, 0}},
        {{4, 5, 10, 0}, 431, {4, 5, 10, 0}},
        // Negative arguments: C truncation gives negative parts, never taken
        // (a floored modulo would read -8769 as 1231).
        {{3, 5, 10, 0}, -8769, {3, 5, 10, 0}},
        {{3, 5, 10, 0}, -1231, {3, 5, 10, 0}},
        {{3, 5, 10, 0}, INT32_MIN, {3, 5, 10, 0}},
        {{3, 5, 10, 0}, INT32_MAX, {3, 5, 10, 0}},  // 3647: month 36, day 47
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mmdd);
        Set(c.from);
        s_->SetDate(c.mmdd);
        EXPECT_EQ(Now(), c.to);
    }
}

TEST_F(Calendar, SetTimeAndDayPhase) {
    struct Case {
        int32_t hhmm;
        int hour, minute;
        int32_t phase;
    };
    // Hour and minute are accepted independently, 0 to 23 and 0 to 59. The phase comes from the
    // hour that results, with changes at 6, 10, 17 and 19, so 1659 is still day and 1700 is
    // evening.
    const Case cases[] = {
        {0, 0, 0, GameState::kPhaseLateNight},     {559, 5, 59, GameState::kPhaseLateNight},
        {600, 6, 0, GameState::kPhaseMorning},     {959, 9, 59, GameState::kPhaseMorning},
        {1000, 10, 0, GameState::kPhaseDay},       {1659, 16, 59, GameState::kPhaseDay},
        {1700, 17, 0, GameState::kPhaseEvening},   {1859, 18, 59, GameState::kPhaseEvening},
        {1900, 19, 0, GameState::kPhaseNight},     {2359, 23, 59, GameState::kPhaseNight},
        {12345, 23, 45, GameState::kPhaseNight},    // mod 10000
        {2460, 12, 30, GameState::kPhaseDay},       // neither part fits: both kept
        {1275, 12, 30, GameState::kPhaseDay},       // minute 75 kept
        {-130, 12, 30, GameState::kPhaseDay},       // hour -1, minute -30
        {-1, 0, 30, GameState::kPhaseLateNight},    // truncation: hour 0, minute -1
        {-7641, 12, 30, GameState::kPhaseDay},      // not 23:59 as a floored modulo gives
        {INT32_MIN, 12, 30, GameState::kPhaseDay},  // -3648: hour -36, minute -48
        {INT32_MAX, 12, 47, GameState::kPhaseDay},  // 3647: hour 36 kept, minute 47
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hhmm);
        Set({1, 1, 12, 30});
        // Neither value is one SetTime would leave behind, so the checks prove that phase and
        // fraction are rewritten even for 2460, where hour and minute both stay.
        s_->dayPhase = 99;
        s_->clockFraction = 1234;
        s_->SetTime(c.hhmm);
        EXPECT_EQ(s_->hour, c.hour);
        EXPECT_EQ(s_->minute, c.minute);
        EXPECT_EQ(s_->dayPhase, c.phase);
        EXPECT_EQ(s_->clockFraction, 0);
    }
}

TEST_F(Calendar, SetHourOutOfRangeKeepsTheHourButRecomputesThePhase) {
    for (int32_t h : {24, -1, 100, INT32_MIN}) {
        Set({1, 1, 18, 0});
        s_->dayPhase = GameState::kPhaseMorning;
        s_->SetHour(h);
        EXPECT_EQ(s_->hour, 18) << h;
        EXPECT_EQ(s_->dayPhase, GameState::kPhaseEvening) << h;
    }
}

TEST_F(Calendar, EndDateAndTime) {
    s_->SetEndDate(231);  // end month 2; 31 does not fit it
    s_->SetEndTime(2359);
    EXPECT_EQ(End(), (Moment{2, 0, 23, 59}));
    s_->SetEndDate(1224);
    s_->SetEndTime(-130);  // nothing
    s_->SetEndTime(2460);  // nothing
    EXPECT_EQ(End(), (Moment{12, 24, 23, 59}));
    s_->SetEndTime(-1);  // truncation: end hour 0
    EXPECT_EQ(End(), (Moment{12, 24, 0, 59}));
    // Negative dates give negative parts (a floored modulo would read -8769
    // as 1231); nothing is taken.
    for (int32_t mmdd : {-8769, -1224, -1, INT32_MIN}) {
        s_->SetEndDate(mmdd);
        EXPECT_EQ(End(), (Moment{12, 24, 0, 59})) << mmdd;
    }
    // End fields leave the current moment and its phase alone.
    EXPECT_EQ(Now(), (Moment{1, 1, 10, 0}));
    EXPECT_EQ(s_->dayPhase, GameState::kPhaseDay);
}

TEST_F(Calendar, IsBeforeEndDate) {
    struct Case {
        Moment now, end;
        bool before;
    };
    // The end itself still counts as before: month, day, hour and minute are compared in that
    // order, and only a strictly later moment gives false. An end month of 0 means no limit. A
    // current month of 0 is compared as 12, so 0/5 lies after 11/30 but equals 12/5.
    const Case cases[] = {
        {{12, 31, 23, 59}, {0, 0, 0, 0}, true},  // no end date
        {{3, 31, 23, 59}, {3, 31, 23, 59}, true}, {{3, 31, 23, 58}, {3, 31, 23, 59}, true},
        {{4, 1, 0, 0}, {3, 31, 23, 59}, false},   {{3, 31, 23, 59}, {3, 31, 23, 58}, false},
        {{2, 28, 23, 59}, {3, 1, 0, 0}, true},    {{3, 1, 12, 0}, {3, 1, 11, 59}, false},
        {{0, 5, 0, 0}, {11, 30, 0, 0}, false},  // month 0 counts as 12
        {{0, 5, 0, 0}, {12, 5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.now << " end " << c.end);
        Set(c.now);
        SetEnd(c.end);
        EXPECT_EQ(s_->IsBeforeEndDate(), c.before);
    }
}

// Additions, table-driven: start moment, end (month 0: none), operation,
// argument, expected moment.
enum class Op { kDays, kHours, kMinutes };

struct AddCase {
    const char* what;
    Moment from;
    Moment end;
    Op op;
    int32_t n;
    Moment to;
};

void Apply(GameState& s, Op op, int32_t n) {
    switch (op) {
        case Op::kDays:
            s.AddDays(n);
            break;
        case Op::kHours:
            s.AddHours(n);
            break;
        case Op::kMinutes:
            s.AddMinutes(n);
            break;
    }
}

TEST_F(Calendar, Additions) {
    const Moment none{0, 0, 0, 0};
    const Moment end331{3, 31, 23, 59};
    // Days wrap after 365, so INT32_MAX leaves 307 and 1/1 becomes 11/4. With an end set, AddDays
    // and AddMinutes do nothing from a start already past it and otherwise pull a later result
    // back to the end. Only the landing point counts: 365 days from 3/25 pass 3/31 on the way and
    // still give 3/25. AddHours ignores the end. An impossible 2/31 goes to 3/1 on the first step
    // forward but counts down through 2/30 going back.
    const AddCase cases[] = {
        {"year end", {12, 31, 10, 0}, none, Op::kDays, 1, {1, 1, 10, 0}},
        {"year start back", {1, 1, 10, 0}, none, Op::kDays, -1, {12, 31, 10, 0}},
        {"February", {2, 28, 10, 0}, none, Op::kDays, 1, {3, 1, 10, 0}},
        {"March back", {3, 1, 10, 0}, none, Op::kDays, -1, {2, 28, 10, 0}},
        {"whole year", {5, 5, 10, 0}, none, Op::kDays, 365, {5, 5, 10, 0}},
        {"zero", {5, 5, 10, 0}, none, Op::kDays, 0, {5, 5, 10, 0}},
        {"2/31 forward", {2, 31, 10, 0}, none, Op::kDays, 1, {3, 1, 10, 0}},
        {"2/31 two forward", {2, 31, 10, 0}, none, Op::kDays, 2, {3, 2, 10, 0}},
        {"2/31 back", {2, 31, 10, 0}, none, Op::kDays, -1, {2, 30, 10, 0}},
        {"2/31 back to valid", {2, 31, 10, 0}, none, Op::kDays, -3, {2, 28, 10, 0}},
        {"2/31 back further", {2, 31, 10, 0}, none, Op::kDays, -4, {2, 27, 10, 0}},
        {"2/31 year forward", {2, 31, 10, 0}, none, Op::kDays, 366, {3, 1, 10, 0}},
        {"days INT_MAX", {1, 1, 10, 0}, none, Op::kDays, INT32_MAX, {11, 4, 10, 0}},
        {"days INT_MIN", {1, 1, 10, 0}, none, Op::kDays, INT32_MIN, {2, 27, 10, 0}},
        {"end clamp", {3, 25, 10, 0}, end331, Op::kDays, 10, end331},
        {"at the end", end331, end331, Op::kDays, 1, end331},
        {"at the end back", end331, end331, Op::kDays, -3, {3, 28, 23, 59}},
        {"past the end", {4, 2, 10, 0}, end331, Op::kDays, -5, {4, 2, 10, 0}},
        {"around the year", {3, 25, 10, 0}, end331, Op::kDays, 365, {3, 25, 10, 0}},
        {"hours to midnight", {1, 1, 10, 0}, none, Op::kHours, 14, {1, 2, 0, 0}},
        {"hours back", {1, 1, 10, 0}, none, Op::kHours, -11, {12, 31, 23, 0}},
        {"hours back a day", {1, 1, 10, 0}, none, Op::kHours, -24, {12, 31, 10, 0}},
        {"hours back 25", {1, 1, 0, 0}, none, Op::kHours, -25, {12, 30, 23, 0}},
        {"hours ignore the end", {3, 31, 23, 0}, end331, Op::kHours, 5, {4, 1, 4, 0}},
        {"hours INT_MAX", {1, 1, 10, 0}, none, Op::kHours, INT32_MAX, {7, 15, 17, 0}},
        {"hours INT_MIN", {1, 1, 10, 0}, none, Op::kHours, INT32_MIN, {6, 20, 2, 0}},
        {"minutes carry", {12, 31, 23, 59}, none, Op::kMinutes, 1, {1, 1, 0, 0}},
        {"minutes borrow", {1, 1, 0, 0}, none, Op::kMinutes, -1, {12, 31, 23, 59}},
        {"minutes borrow 61", {1, 1, 0, 30}, none, Op::kMinutes, -61, {12, 31, 23, 29}},
        {"minutes within", {1, 1, 10, 0}, none, Op::kMinutes, 59, {1, 1, 10, 59}},
        {"minutes INT_MAX", {1, 1, 10, 0}, none, Op::kMinutes, INT32_MAX, {10, 11, 12, 7}},
        {"minutes INT_MIN", {1, 1, 10, 0}, none, Op::kMinutes, INT32_MIN, {3, 24, 7, 52}},
        {"minutes end clamp", {3, 31, 23, 0}, end331, Op::kMinutes, 120, end331},
        {"minutes past the end", {4, 1, 0, 0}, end331, Op::kMinutes, -120, {4, 1, 0, 0}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.what);
        Set(c.from);
        SetEnd(c.end);
        Apply(*s_, c.op, c.n);
        EXPECT_EQ(Now(), c.to);
    }
}

TEST_F(Calendar, EndClampZeroesTheClockFractionAndSetsThePhase) {
    SetEnd({3, 31, 18, 30});
    Set({3, 31, 10, 0});
    s_->clockFraction = 77;
    s_->AddMinutes(30);  // not past the end: the fraction stays
    EXPECT_EQ(s_->clockFraction, 77);
    EXPECT_EQ(s_->dayPhase, GameState::kPhaseDay);
    // One day on would be 4/1 10:30, past the end, so this call takes the clamp: the time becomes
    // 18:30, the phase follows the new hour and the fraction is dropped.
    s_->AddDays(1);
    EXPECT_EQ(Now(), (Moment{3, 31, 18, 30}));
    EXPECT_EQ(s_->clockFraction, 0);
    EXPECT_EQ(s_->dayPhase, GameState::kPhaseEvening);
    // Additions that stay before the end never touch the fraction.
    s_->clockFraction = 5;
    s_->AddHours(-30);
    s_->AddDays(-2);
    EXPECT_EQ(s_->clockFraction, 5);
}

// The additions as the step-by-step rules state them, to compare the closed
// forms with: one day, one hour at a time.
struct StepModel {
    // A full copy of the record under test, including its end moment. The model borrows
    // DaysInMonth, IsBeforeEndDate and SetHour from the real class, so the comparison checks the
    // addition arithmetic and not those helpers, which the earlier tests cover.
    GameState s;

    // Works in int, so a day of 127 can step to 128 and be compared without wrapping. 2/31 forward
    // gives 3/1, and 3/1 back gives 2/28. Months outside 1 to 12 fold back in the same way: 13 has
    // 0 days, so 13/5 forward becomes 1/1.
    void StepDay(bool forward) {
        int m = s.month;
        int d = s.day;
        if (forward) {
            if (++d > GameState::DaysInMonth(m)) {
                d = 1;
                m = m + 1 > 12 ? 1 : m + 1;
            }
        } else if (--d < 1) {
            m = m - 1 < 1 ? 12 : m - 1;
            d = GameState::DaysInMonth(m);
        }
        s.month = static_cast<int8_t>(m);
        s.day = static_cast<int8_t>(d);
    }
    void Days(int64_t n) {
        for (; n > 0; --n) {
            StepDay(true);
        }
        for (; n < 0; ++n) {
            StepDay(false);
        }
    }
    // Runs after an addition, once the fields have their new values. A moment equal to the end is
    // left alone, fraction included. SetHour is given the hour already stored, purely to recompute
    // dayPhase from it.
    void Clamp() {
        if (!s.IsBeforeEndDate()) {
            s.month = s.endMonth;
            s.day = s.endDay;
            s.hour = s.endHour;
            s.minute = s.endMinute;
            s.SetHour(s.hour);
            s.clockFraction = 0;
        }
    }
    void AddDays(int32_t n) {
        // Tested before moving, so a moment already past the end stays frozen even when n is
        // negative and would bring it back.
        if (!s.IsBeforeEndDate()) {
            return;
        }
        Days(n);
        Clamp();
    }
    // Has no check against the end. The 64-bit sum keeps hour plus INT32_MAX from overflowing.
    // Each 24 hours added or taken off moves the date by one day: hour 0 with n = -25 goes to -1
    // and then 23, two days earlier.
    void AddHours(int32_t n) {
        int64_t h = s.hour + static_cast<int64_t>(n);
        while (h < 0) {
            h += 24;
            Days(-1);
        }
        while (h >= 24) {
            h -= 24;
            Days(1);
        }
        s.SetHour(static_cast<int32_t>(h));
    }
    void AddMinutes(int32_t n) {
        if (!s.IsBeforeEndDate()) {
            return;
        }
        int64_t m = s.minute + static_cast<int64_t>(n);
        // Whole hours go through AddHours, which does not stop at the end, so an overshoot is
        // corrected only by the Clamp below. Minute 30 with n = -61 gives -31, borrows one hour
        // and leaves 29.
        while (m >= 60) {
            AddHours(1);
            m -= 60;
        }
        while (m < 0) {
            AddHours(-1);
            m += 60;
        }
        // The minute must be stored before Clamp, which compares down to the minute. If no hour
        // was crossed and no clamp happens, dayPhase is not recomputed and keeps its old value.
        s.minute = static_cast<int8_t>(m);
        Clamp();
    }
};

TEST_F(Calendar, ClosedFormsMatchSingleSteps) {
    std::vector<Moment> starts;
    for (int m = 1; m <= 12; ++m) {
        // In months shorter than 31 days the last value makes an impossible date. The times sit
        // one step from a carry: 0:59 before a new hour, 23:00 before a new day.
        for (int d : {1, 15, GameState::DaysInMonth(m), 31}) {
            starts.push_back({m, d, 0, 59});
            starts.push_back({m, d, 23, 0});
        }
    }
    // Values no command makes, as a damaged record might hold them.
    const Moment odd[] = {{13, 5, 10, 0},     {0, 0, 10, 0},    {2, -3, 10, 0}, {7, 100, 10, 0},
                          {-128, -128, 0, 0}, {127, 127, 0, 0}, {1, 1, 30, 0},  {5, 5, -3, 0}};
    starts.insert(starts.end(), std::begin(odd), std::end(odd));
    // Counts on both sides of an hour and of a year, plus larger ones: 9000 hours are 375 days.
    // The extremes of int32_t stay in the fixed table, as the model needs one pass per day or
    // hour.
    const int32_t counts[] = {1,   -1,   2,   -2,   27,  -27,  59,  -59,  60,   -60,   61,   -61,
                              364, -364, 365, -365, 366, -366, 800, -800, 1461, -1461, 9000, -9000};
    const Moment ends[] = {{0, 0, 0, 0}, {8, 15, 12, 0}};
    for (const Moment& start : starts) {
        for (const Moment& end : ends) {
            for (int32_t n : counts) {
                for (Op op : {Op::kDays, Op::kHours, Op::kMinutes}) {
                    Set(start);
                    SetEnd(end);
                    s_->dayPhase = 99;  // stale: shows where the phase is recomputed
                    StepModel model{*s_};
                    Apply(*s_, op, n);
                    switch (op) {
                        case Op::kDays:
                            model.AddDays(n);
                            break;
                        case Op::kHours:
                            model.AddHours(n);
                            break;
                        case Op::kMinutes:
                            model.AddMinutes(n);
                            break;
                    }
                    const Moment got = Now();
                    const Moment want{model.s.month, model.s.day, model.s.hour, model.s.minute};
                    if (!(got == want) || s_->dayPhase != model.s.dayPhase) {
                        ADD_FAILURE()
                            << "from " << start << " end " << end << " op " << static_cast<int>(op)
                            << " n " << n << ": got " << got << " want " << want;
                        // Stops at the first mismatch, since one fault could otherwise be reported
                        // for thousands of the 14976 combinations.
                        return;
                    }
                }
            }
        }
    }
}

}  // namespace
