// The job's staging file: a page's raster lines on their way to the
// encoder, which reads them back a stripe at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Created with the first page, its name removed at once (a failed job
// leaves no copy of a page behind), and reused page after page. It is sized
// for the whole page; the encoder reads back only the lines this page
// staged, so a short page prints white below them.
struct staging_file {
    int fd = -1;
    uint64_t size = 0;
    staging_file() = default;
    ~staging_file();
    staging_file(const staging_file&) = delete;
    staging_file& operator=(const staging_file&) = delete;
};

enum class staging_result { ok, not_created, empty, no_room };

// Creates the file if need be and makes room for `size` bytes. no_room
// leaves the cause in errno.
staging_result prepare_staging(staging_file& sf, uint64_t size);

// Writes staged lines at `at`, continuing after signals and short writes.
// A failure is not detected (the lines then read back white).
void stage_lines(int fd, const uint8_t* p, size_t n, uint64_t at);
