// Test parser of the filter's printer stream. It reads the bytes on its own
// (not through the filter's record builders) and checks what a printer
// would: the 512 zero bytes, the fourteen PJL lines, the magic, command,
// reserved zero bytes and check byte of every record, each page's JBIG
// length, and the end of job.
//
//   parsed_stream s;
//   std::string err;
//   if (!parse_printer_stream(bytes, s, &err)) FAIL() << err;
//   s.header.doc, s.copies, s.pages[0].start.line_width, s.pages[0].jbig ...
//
// On an error the parser returns false, says what and at which byte offset
// in *error, and leaves in `out` everything parsed before it; a stream cut
// short after whole records (a failed job) is such an error ("ends without
// end of job"), with `out.pages` holding the pages that were complete.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace filter_stream {

using record_bytes = std::array<uint8_t, 64>;

// The values of the PJL job header lines.
struct job_header {
    std::vector<std::string> lines;  // the fourteen lines, each with its "\r\n"
    std::string host, user, doc;     // lines 2 to 4, the text after "...:"
    std::string date, time;          // "MM/DD/YYYY" and "HH:MM:SS"
    bool duplex = false;             // line 7: ON
    std::string resolution;          // line 11, the digits
    std::string copies;              // line 13, the digits
};

// The fields of one "sp" record, decoded little-endian.
struct page_start {
    uint8_t page_size = 0;
    uint8_t media_type = 0;
    uint32_t line_width = 0;
    uint32_t height = 0;
    uint32_t bit_page_size = 0;
    uint32_t jbig_length = 0;  // bytes 20-23 (bytes 24-27 must match)
    uint16_t x_resolution = 0;
    uint16_t width_mm10 = 0;
    uint16_t length_mm10 = 0;
    record_bytes raw {};
};

struct page {
    page_start start;
    std::string jbig;  // exactly start.jbig_length bytes
    record_bytes end_raw {};
};

struct parsed_stream {
    bool has_job = false;  // zero bytes, header and "sj" were seen
    job_header header;
    uint16_t copies = 0;  // bytes 8-9 of the "sj" record
    record_bytes job_start_raw {};
    std::vector<page> pages;
    bool has_end = false;  // the 19-byte end of job closed the stream
};

// Parses a whole stream; true only for a complete, well-formed one.
bool parse_printer_stream(const std::string& bytes, parsed_stream& out, std::string* error);

// The end of job, ESC "%-12345X@PJL EOJ\r\n".
const std::string& end_of_job();

}  // namespace filter_stream
