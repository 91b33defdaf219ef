// Test parser of the printer stream; see filter_stream.h.
#include "tests/support/filter_stream.h"

#include <cstring>
#include <sstream>

namespace filter_stream {

namespace {

// Nine bytes that open both the first header line and the end of job; read_header skips exactly 9
// bytes of it when checking for control bytes.
const char kExit[] = "\x1b%-12345X";

// A cursor over the whole stream; error may be null, and then failures only return false.
struct reader {
    const std::string& bytes;
    size_t pos = 0;
    std::string* error;

    size_t left() const { return bytes.size() - pos; }

    // Returns false in every case, so callers can write return in.fail(...); the message names pos
    // as it stands at the call.
    bool fail(const std::string& what)
    {
        if (error) {
            std::ostringstream s;
            s << "at byte " << pos << ": " << what;
            *error = s.str();
        }
        return false;
    }
};

// Little-endian with no bounds check: bytes 0x34, 0x12 give 0x1234. Callers pass offsets inside
// the 64-byte record.
uint16_t le16(const record_bytes& r, size_t at)
{
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

uint32_t le32(const record_bytes& r, size_t at)
{
    return static_cast<uint32_t>(r[at]) | (static_cast<uint32_t>(r[at + 1]) << 8)
        | (static_cast<uint32_t>(r[at + 2]) << 16) | (static_cast<uint32_t>(r[at + 3]) << 24);
}

// The range includes both ends, so (10, 62) checks 53 bytes.
bool all_zero(const record_bytes& r, size_t from, size_t to_inclusive)
{
    for (size_t i = from; i <= to_inclusive; ++i)
        if (r[i] != 0)
            return false;
    return true;
}

std::string hex(unsigned v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// Reads one 64-byte record with the given command and checks its magic and
// check byte.
bool read_record(reader& in, const char* command, record_bytes& r)
{
    // The cursor moves only after every check passes, so an error reports the offset of the
    // record's first byte.
    if (in.left() < 64)
        return in.fail(std::string("truncated \"") + command + "\" record ("
                       + std::to_string(in.left()) + " bytes left)");
    std::memcpy(r.data(), in.bytes.data() + in.pos, 64);
    if (r[0] != 0x1B || r[1] != 'K' || r[2] != 'H' || r[3] != '@')
        return in.fail(std::string("bad record magic where \"") + command + "\" was expected");
    if (r[4] != static_cast<uint8_t>(command[0]) || r[5] != static_cast<uint8_t>(command[1]))
        return in.fail(std::string("record command \"") + char(r[4]) + char(r[5]) + "\" where \""
                       + command + "\" was expected");
    // The check byte is the XOR of bytes 0 to 62, stored in byte 63.
    uint8_t x = 0;
    for (size_t i = 0; i < 63; ++i)
        x ^= r[i];
    if (x != r[63])
        return in.fail(std::string("\"") + command + "\" check byte " + hex(r[63]) + ", expected "
                       + hex(x));
    in.pos += 64;
    return true;
}

// With value, the text between prefix and the final \r\n is taken: "@PJL SET COPIES=2\r\n" with
// prefix "@PJL SET COPIES=" gives "2". Without value, the line must equal prefix exactly, so such
// prefixes carry their own \r\n.
bool expect_line(reader& in, const std::string& line, const std::string& prefix, std::string* value)
{
    if (line.compare(0, prefix.size(), prefix) != 0)
        return in.fail("PJL line \"" + line + "\" does not begin with \"" + prefix + "\"");
    if (value)
        *value = line.substr(prefix.size(), line.size() - prefix.size() - 2);
    else if (line.size() != prefix.size())
        return in.fail("PJL line \"" + line + "\" is not \"" + prefix + "\"");
    return true;
}

// Needs at least one digit; with sign, a leading '-' is allowed, so "-5" passes while "" and "-"
// fail.
bool digits(const std::string& s, bool sign)
{
    size_t i = (sign && !s.empty() && s[0] == '-') ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

bool read_header(reader& in, job_header& h)
{
    for (int n = 0; n < 14; ++n) {
        size_t lf = in.bytes.find('\n', in.pos);
        if (lf == std::string::npos)
            return in.fail("PJL line " + std::to_string(n + 1) + " has no line end");
        std::string line = in.bytes.substr(in.pos, lf + 1 - in.pos);
        if (line.size() < 2 || line[line.size() - 2] != '\r')
            return in.fail("PJL line " + std::to_string(n + 1) + " does not end in \\r\\n");
        size_t first = (n == 0 && line.compare(0, 9, kExit) == 0) ? 9 : 0;
        // The bound i + 2 < size stops before the closing \r\n, which are control bytes
        // themselves.
        for (size_t i = first; i + 2 < line.size(); ++i)
            if (static_cast<unsigned char>(line[i]) < 0x20)
                return in.fail("PJL line " + std::to_string(n + 1) + " holds control byte "
                               + hex(static_cast<unsigned char>(line[i])));
        h.lines.push_back(line);
        in.pos = lf + 1;
    }
    const auto& L = h.lines;
    std::string duplex;
    // Lines are checked in order, and the first mismatch gives the message; the fields are
    // collected into h along the way.
    if (!expect_line(in, L[0], std::string(kExit) + "@PJL JOB NAME=PRINTER\r\n", nullptr)
        || !expect_line(in, L[1], "@PJL SET JOBATTR=HST:", &h.host)
        || !expect_line(in, L[2], "@PJL SET JOBATTR=USR:", &h.user)
        || !expect_line(in, L[3], "@PJL SET JOBATTR=DOC:", &h.doc)
        || !expect_line(in, L[4], "@PJL SET JOBATTR=DATE:", &h.date)
        || !expect_line(in, L[5], "@PJL SET JOBATTR=TIME:", &h.time)
        || !expect_line(in, L[6], "@PJL SET DUPLEX=", &duplex)
        || !expect_line(in, L[7], "@PJL SET MEDIASOURCE=0\r\n", nullptr)
        || !expect_line(in, L[8], "@PJL SET GDIEM=0\r\n", nullptr)
        || !expect_line(in, L[9], "@PJL SET RENDERMODE=GRAYSCALE\r\n", nullptr)
        || !expect_line(in, L[10], "@PJL SET RESOLUTION=", &h.resolution)
        || !expect_line(in, L[11], "@PJL SET BITSPERPIXEL=1\r\n", nullptr)
        || !expect_line(in, L[12], "@PJL SET COPIES=", &h.copies)
        || !expect_line(in, L[13], "@PJL ENTER LANGUAGE=KHPL\r\n", nullptr))
        return false;
    if (duplex != "ON" && duplex != "OFF")
        return in.fail("DUPLEX is \"" + duplex + "\"");
    h.duplex = duplex == "ON";
    if (!digits(h.resolution, true) || !digits(h.copies, true))
        return in.fail("RESOLUTION or COPIES is not a number");
    // DATE must be two digits, '/', two digits, '/', then at least four digits, since the length
    // must be at least 10.
    if (h.date.size() < 10 || h.date[2] != '/' || h.date[5] != '/'
        || !digits(h.date.substr(0, 2), false) || !digits(h.date.substr(3, 2), false)
        || !digits(h.date.substr(6), false))
        return in.fail("DATE is \"" + h.date + "\"");
    // TIME must be exactly two digits, ':', two digits, ':', two digits.
    if (h.time.size() != 8 || h.time[2] != ':' || h.time[5] != ':'
        || !digits(h.time.substr(0, 2), false) || !digits(h.time.substr(3, 2), false)
        || !digits(h.time.substr(6, 2), false))
        return in.fail("TIME is \"" + h.time + "\"");
    return true;
}

bool at_end_of_job(const reader& in)
{
    const std::string& eoj = end_of_job();
    // pos never passes the end of bytes here, so compare sees at most the bytes that remain.
    return in.bytes.compare(in.pos, eoj.size(), eoj) == 0;
}

bool read_end_of_job(reader& in, parsed_stream& out)
{
    // The end of job must close the stream; any byte after it is an error.
    in.pos += end_of_job().size();
    if (in.left() != 0)
        return in.fail(std::to_string(in.left()) + " bytes after the end of job");
    out.has_end = true;
    return true;
}

}  // namespace

const std::string& end_of_job()
{
    static const std::string eoj = std::string(kExit) + "@PJL EOJ\r\n";
    return eoj;
}

bool parse_printer_stream(const std::string& bytes, parsed_stream& out, std::string* error)
{
    // out is reset first so no data from an earlier parse survives; fields filled before a failure
    // do remain.
    out = parsed_stream {};
    reader in {bytes, 0, error};
    if (bytes.empty())
        return in.fail("empty stream");
    // A stream that is only the end of job is accepted, with has_job false and no pages.
    if (at_end_of_job(in))
        return read_end_of_job(in, out);

    if (bytes.size() < 512)
        return in.fail("stream shorter than the 512 leading zero bytes");
    // 512 zero bytes precede the header, and the offset of the first non-zero byte is reported.
    for (size_t i = 0; i < 512; ++i)
        if (bytes[i] != '\0') {
            in.pos = i;
            return in.fail("leading byte is not zero");
        }
    in.pos = 512;
    if (!read_header(in, out.header))
        return false;
    if (!read_record(in, "sj", out.job_start_raw))
        return false;
    const record_bytes& sj = out.job_start_raw;
    // In sj, bytes 6 and 7 are fixed at 1 and 0, bytes 8 and 9 are the copy count, and bytes 10 to
    // 62 must be zero.
    if (sj[6] != 1 || sj[7] != 0 || !all_zero(sj, 10, 62))
        return in.fail("\"sj\" record has wrong fixed bytes");
    out.copies = le16(sj, 8);
    out.has_job = true;

    // Each pass reads one page: an sp record, jbig_length bytes of JBIG, then an ep record. This
    // repeats until the end of job, which must start exactly where a record would.
    for (;;) {
        if (in.left() == 0)
            return in.fail("stream ends without end of job");
        if (at_end_of_job(in))
            return read_end_of_job(in, out);
        page p;
        if (!read_record(in, "sp", p.start.raw))
            return false;
        const record_bytes& r = p.start.raw;
        page_start& s = p.start;
        s.page_size = r[6];
        s.media_type = r[7];
        s.line_width = le32(r, 8);
        s.height = le32(r, 12);
        s.bit_page_size = le32(r, 16);
        s.jbig_length = le32(r, 20);
        s.x_resolution = le16(r, 42);
        s.width_mm10 = le16(r, 44);
        s.length_mm10 = le16(r, 46);
        // The JBIG length is stored at both 20 and 24, and the two must agree.
        if (le32(r, 24) != s.jbig_length)
            return in.fail("\"sp\" length fields differ: " + std::to_string(s.jbig_length) + " and "
                           + std::to_string(le32(r, 24)));
        if (!all_zero(r, 28, 41) || !all_zero(r, 48, 62))
            return in.fail("\"sp\" record has non-zero reserved bytes");
        // Checked before substr, so a cut stream gives a message instead of a silently short page.
        if (in.left() < s.jbig_length)
            return in.fail("page " + std::to_string(out.pages.size() + 1) + " JBIG data of "
                           + std::to_string(s.jbig_length) + " bytes is cut to "
                           + std::to_string(in.left()));
        p.jbig = bytes.substr(in.pos, s.jbig_length);
        in.pos += s.jbig_length;
        if (!read_record(in, "ep", p.end_raw))
            return false;
        if (!all_zero(p.end_raw, 6, 62))
            return in.fail("\"ep\" record has non-zero reserved bytes");
        // A page is stored only after its ep record passes, so pages holds only complete pages.
        out.pages.push_back(std::move(p));
    }
}

}  // namespace filter_stream
