/* The floor for `korvesta-cli test`: reads a GBK CSV "code,name,date,close", decodes it to
 * UTF-8, splits it into rows (CR LF or LF) and cells, and prints the record line the test
 * import prints for each row, "CODE|YYYYMMDD,VALUE|", to stdout in large writes. It does only
 * what the data in bench/make_workspace.py needs (six-digit or shorter codes, yyyy-mm-dd dates,
 * plain decimals), so it marks what reading, decoding, splitting and printing cost on this
 * machine, nothing more. Built by bench/cli_test.sh.
 *   floor_test SOURCE > OUT
 */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char* readAll(const char* path, size_t* size)
{
    FILE* in = fopen(path, "rb");
    if (!in) {
        perror(path);
        exit(1);
    }
    fseek(in, 0, SEEK_END);
    long length = ftell(in);
    fseek(in, 0, SEEK_SET);
    char* bytes = malloc((size_t)length + 1);
    if (!bytes || fread(bytes, 1, (size_t)length, in) != (size_t)length) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    fclose(in);
    *size = (size_t)length;
    return bytes;
}

/* GBK by table: each double-byte character's UTF-8 bytes, asked of iconv once at start, so the
 * floor decodes at the speed of a lookup, as a decoder built for the job would. */
struct Utf8
{
    unsigned char length;
    unsigned char bytes[3];
};
static struct Utf8 pairs[126][191];

static void buildTable(void)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        exit(1);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            char in[2] = {(char)lead, (char)trail};
            char out[8];
            char* from = in;
            char* to = out;
            size_t inLeft = 2, outLeft = sizeof out;
            struct Utf8* entry = &pairs[lead - 0x81][trail - 0x40];
            iconv(cd, NULL, NULL, NULL, NULL);
            if (iconv(cd, &from, &inLeft, &to, &outLeft) != (size_t)-1 && inLeft == 0 && to - out <= 3) {
                entry->length = (unsigned char)(to - out);
                memcpy(entry->bytes, out, entry->length);
            } else {
                entry->length = 3; /* U+FFFD, as a decoder shows a byte pair it cannot read */
                memcpy(entry->bytes, "\xEF\xBF\xBD", 3);
            }
        }
    }
    iconv_close(cd);
}

static char* decodeGbk(const unsigned char* bytes, size_t size, size_t* outSize)
{
    buildTable();
    char* text = malloc(size * 3 / 2 + 16); /* a GBK pair becomes at most three bytes */
    char* out = text;
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            *out++ = (char)c;
            ++i;
        } else if (c == 0x80) { /* the euro sign of code page 936 */
            memcpy(out, "\xE2\x82\xAC", 3);
            out += 3;
            ++i;
        } else if (c < 0xFF && i + 1 < size && bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0xFE) {
            const struct Utf8* entry = &pairs[c - 0x81][bytes[i + 1] - 0x40];
            memcpy(out, entry->bytes, 3);
            out += entry->length;
            i += 2;
        } else {
            memcpy(out, "\xEF\xBF\xBD", 3);
            out += 3;
            ++i;
        }
    }
    *outSize = (size_t)(out - text);
    return text;
}

static void writeAll(const char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t put = write(1, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            perror("write");
            exit(1);
        }
        bytes += put;
        size -= (size_t)put;
    }
}

static int digits(const char* from, const char* to)
{
    if (from == to)
        return 0;
    for (const char* p = from; p < to; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: floor_test SOURCE > OUT\n");
        return 2;
    }
    size_t size = 0, textSize = 0;
    char* bytes = readAll(argv[1], &size);
    char* text = decodeGbk((const unsigned char*)bytes, size, &textSize);
    free(bytes);

    enum { kBlock = 1 << 20 };
    char* out = malloc(kBlock + 256);
    size_t used = 0;
    const char* end = text + textSize;
    for (const char* line = text; line < end;) {
        const char* eol = memchr(line, '\n', (size_t)(end - line));
        const char* next = eol ? eol + 1 : end;
        if (!eol)
            eol = end;
        if (eol > line && eol[-1] == '\r')
            --eol;
        const char* cell[5];
        int cells = 0;
        cell[cells++] = line;
        for (const char* p = line; p < eol && cells < 5; ++p)
            if (*p == ',')
                cell[cells++] = p + 1;
        if (cells == 4) {
            const char* code = cell[0];
            const char* codeEnd = cell[1] - 1;
            const char* date = cell[2];
            const char* dateEnd = cell[3] - 1;
            const char* value = cell[3];
            const char* valueEnd = eol;
            if (digits(code, codeEnd) && codeEnd - code <= 6 && dateEnd - date == 10 && date[4] == '-' &&
                date[7] == '-' && valueEnd - value <= 64) {
                char* o = out + used;
                for (long pad = 6 - (codeEnd - code); pad > 0; --pad)
                    *o++ = '0';
                memcpy(o, code, (size_t)(codeEnd - code));
                o += codeEnd - code;
                *o++ = '|';
                memcpy(o, date, 4);
                memcpy(o + 4, date + 5, 2);
                memcpy(o + 6, date + 8, 2);
                o += 8;
                *o++ = ',';
                /* the shortest text of the number: no trailing zeros after the point */
                const char* point = memchr(value, '.', (size_t)(valueEnd - value));
                if (point) {
                    while (valueEnd > point + 1 && valueEnd[-1] == '0')
                        --valueEnd;
                    if (valueEnd == point + 1)
                        valueEnd = point;
                }
                memcpy(o, value, (size_t)(valueEnd - value));
                o += valueEnd - value;
                *o++ = '|';
                *o++ = '\n';
                used = (size_t)(o - out);
                if (used >= kBlock) {
                    writeAll(out, used);
                    used = 0;
                }
            }
        }
        line = next;
    }
    writeAll(out, used);
    free(out);
    free(text);
    return 0;
}
