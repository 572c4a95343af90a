#pragma once

// One named field of a stored record: where it lies in the record's image and
// how many bytes it takes. Records publish a table of these so that tools and
// tests can name the field a byte belongs to.

#include <cstdint>

struct RecordField {
    const char* name;
    uint32_t offset;
    uint32_t size;
};
