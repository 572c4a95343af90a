#pragma once

// Readable comparison of two stored records through their field table (any
// range of entries with `name`, `offset` and `size`): every field whose bytes
// differ is named with the first differing byte inside it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

// One line per differing field: "name +rel: a=.. b=.." (bytes in hex); empty
// when the records are equal. At most `maxLines` fields are listed.
template <class Fields>
std::string DescribeRecordDifferences(const Fields& fields, const void* a, const void* b,
                                      size_t maxLines = 20) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    std::string out;
    size_t lines = 0;
    for (const auto& f : fields) {
        for (size_t i = 0; i < f.size; ++i) {
            const size_t at = f.offset + i;
            if (pa[at] == pb[at]) {
                continue;
            }
            if (lines++ < maxLines) {
                char line[160];
                std::snprintf(line, sizeof line, "%s +%zu (0x%zX): %02X vs %02X\n", f.name, i, at,
                              pa[at], pb[at]);
                out += line;
            }
            break;
        }
    }
    if (lines > maxLines) {
        out += "... and " + std::to_string(lines - maxLines) + " more fields\n";
    }
    return out;
}

// Success when both records hold the same bytes; otherwise the differences.
template <class Fields, class Record>
::testing::AssertionResult SameRecordBytes(const Fields& fields, const Record& a, const Record& b) {
    const std::string diff = DescribeRecordDifferences(fields, &a, &b);
    if (diff.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "records differ:\n" << diff;
}

}  // namespace testsupport
