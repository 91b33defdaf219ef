// Writers of the printer stream's fixed pieces: PJL lines and KHPL records.
#include "filter/printer_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const uint8_t record_magic[4] = {0x1B, 'K', 'H', '@'};

// Bytes are written low first and only the low 16 bits are kept: 0x12345 becomes 0x45, 0x23.
void put_le16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
    p[3] = static_cast<uint8_t>((v >> 24) & 0xFF);
}

// command must hold at least two characters; only the first two are copied.
template <typename Record> void seal(Record& r, const char* command)
{
    std::memcpy(r.magic, record_magic, sizeof r.magic);
    r.command[0] = static_cast<uint8_t>(command[0]);
    r.command[1] = static_cast<uint8_t>(command[1]);
}

template <typename Record> void set_check(Record& r)
{
    // The check is computed after every other field is set; record_checksum skips the record's
    // final byte.
    r.check = record_checksum(reinterpret_cast<const uint8_t*>(&r), sizeof r);
}

// A user name or title as one PJL line carries it: control bytes become
// blanks so a CR, LF or ESC cannot start a line or a command of its own.
std::string pjl_text(const char* text)
{
    // A null text becomes empty, and the text is cut to pjl_text_limit bytes before it is scanned.
    std::string out = text ? text : "";
    if (out.size() > pjl_text_limit)
        out.resize(pjl_text_limit);
    // Bytes from 0x80 up are kept as they are, so multibyte UTF-8 passes through.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

// Formats one line into a zeroed buffer of the given size and writes it
// with its exact length; a line that would not fit is not written cut.
void write_line(int fd, size_t buffer_size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void write_line(int fd, size_t buffer_size, const char* format, ...)
{
    std::string buf(buffer_size, '\0');
    va_list ap;
    va_start(ap, format);
    // vsnprintf returns the full length it needed, so n >= buffer_size means the line was cut. For
    // example, the 32-byte COPIES line fits counts of up to 13 characters.
    int n = std::vsnprintf(&buf[0], buffer_size, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= buffer_size)
        return;
    write_all(fd, buf.data(), static_cast<size_t>(n));
}

void write_text(int fd, const char* text)
{
    write_all(fd, text, std::strlen(text));
}

}  // namespace

uint8_t record_checksum(const uint8_t* buf, size_t n)
{
    uint8_t x = 0;
    // XOR of every byte but the last; a buffer of 0 or 1 bytes gives 0.
    for (size_t i = 0; i + 1 < n; ++i)
        x ^= buf[i];
    return x;
}

// The loop retries EINTR and resumes after short writes. Any other error returns -1, dropping the
// count already written. A zero-byte write stops the loop and returns the short count.
ssize_t write_all(int fd, const void* buf, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

job_start_record make_job_start_record(const print_settings& settings)
{
    job_start_record r {};
    seal(r, "sj");
    r.one = 1;
    r.zero = 0;
    // Collated jobs send 1 here, as the PJL COPIES line does; only the low 16 bits of the count
    // are stored.
    uint32_t copies = settings.collate == 1 ? 1u : static_cast<uint32_t>(settings.copies);
    put_le16(r.copies, copies);
    set_check(r);
    return r;
}

uint16_t pixels_to_mm10(int64_t pixels, int32_t dpi)
{
    if (dpi == 0)
        return 0;
    // Adding 0.5 rounds to the nearest tenth of a millimetre: 4960 pixels at 600 dpi gives 2099.73
    // + 0.5, which stores 2100.
    double v = static_cast<double>(pixels) * 254.0 / static_cast<double>(dpi) + 0.5;
    // Keep the conversion defined for any input; real pages stay far inside.
    if (!(v >= 0.0) || v >= 4294967296.0)
        return 0;
    // Results of 65536 and up keep only their low 16 bits.
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
}

page_start_record make_page_start_record(const page_start_fields& f)
{
    page_start_record r {};
    seal(r, "sp");
    r.page_size = static_cast<uint8_t>(f.page_size & 0xFF);
    r.media_type = static_cast<uint8_t>(f.media_type & 0xFF);
    put_le32(r.line_width, f.line_width);
    put_le32(r.height, f.height);
    put_le32(r.bit_page_size, f.bit_page_size);
    put_le32(r.jbig_length, f.jbig_length);
    // The JBIG length is stored in two fields with the same value.
    put_le32(r.jbig_length_again, f.jbig_length);
    // Only the x resolution is stored in this record; the y resolution is used just for the length
    // in tenths of a millimetre.
    put_le16(r.x_resolution, static_cast<uint32_t>(f.x_resolution));
    put_le16(r.width_mm10, pixels_to_mm10(f.width, f.x_resolution));
    put_le16(r.length_mm10, pixels_to_mm10(f.height, f.y_resolution));
    set_check(r);
    return r;
}

page_end_record make_page_end_record()
{
    page_end_record r {};
    seal(r, "ep");
    set_check(r);
    return r;
}

bool write_record(int fd, const void* record)
{
    return write_all(fd, record, record_size) == static_cast<ssize_t>(record_size);
}

int write_job_header(const char* user, const char* title, int fd, print_settings settings,
                     time_t now)
{
    char host[64] = {};
    // gethostname may leave a truncated name unterminated, so the last byte is forced to NUL below
    // in both cases.
    if (gethostname(host, sizeof host) != 0)
        std::strcpy(host, "Unknow");
    host[sizeof host - 1] = '\0';

    struct tm t { };
    // When gmtime_r fails, the fields are zeroed, so the date line reads 01/00/1900.
    if (!gmtime_r(&now, &t))
        std::memset(&t, 0, sizeof t);

    const std::string user_text = pjl_text(user);
    const std::string title_text = pjl_text(title);

    // The escape sequence that leaves any previous language comes first, then the PJL job lines.
    write_text(fd, "\x1b%-12345X@PJL JOB NAME=PRINTER\r\n");
    write_line(fd, 512, "@PJL SET JOBATTR=HST:%s\r\n", host);
    write_line(fd, 1024, "@PJL SET JOBATTR=USR:%s\r\n", user_text.c_str());
    write_line(fd, 1024, "@PJL SET JOBATTR=DOC:%s\r\n", title_text.c_str());
    write_line(fd, 512, "@PJL SET JOBATTR=DATE:%02d/%02d/%d\r\n", t.tm_mon + 1, t.tm_mday,
               t.tm_year + 1900);
    write_line(fd, 512, "@PJL SET JOBATTR=TIME:%02d:%02d:%02d\r\n", t.tm_hour, t.tm_min, t.tm_sec);
    write_text(fd, settings.duplex != 0 ? "@PJL SET DUPLEX=ON\r\n" : "@PJL SET DUPLEX=OFF\r\n");
    write_text(fd, "@PJL SET MEDIASOURCE=0\r\n");
    write_text(fd, "@PJL SET GDIEM=0\r\n");
    write_text(fd, "@PJL SET RENDERMODE=GRAYSCALE\r\n");
    write_line(fd, 512, "@PJL SET RESOLUTION=%d\r\n", settings.x_resolution);
    write_text(fd, "@PJL SET BITSPERPIXEL=1\r\n");
    write_line(fd, 32, "@PJL SET COPIES=%d\r\n", settings.collate == 1 ? 1 : settings.copies);
    // The job-start record must follow this switch into the printer language.
    write_text(fd, "@PJL ENTER LANGUAGE=KHPL\r\n");

    const job_start_record r = make_job_start_record(settings);
    write_record(fd, &r);
    // The result is 1 whatever the writes returned; write errors are not reported to the caller.
    return 1;
}

bool write_page_end(int fd)
{
    const page_end_record r = make_page_end_record();
    return write_all(fd, &r, sizeof r) != 0;
}

int write_job_end(int fd)
{
    // The job ends with the same escape sequence, now followed by EOJ.
    write_text(fd, "\x1b%-12345X@PJL EOJ\r\n");
    return 1;
}
