/* The floor for the daily import: reads the day's GBK CSV "code,name,date,close", appends each
 * row's 8-byte record (date, float value) in place to its stock's series file and makes them
 * all durable with one syncfs. No staging file, no backup, no check of what is stored: the
 * least any program can do to put the same bytes there. Built by bench/cli_daily.sh.
 *   floor_append SOURCE SERIES_FOLDER
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: floor_append SOURCE SERIES_FOLDER\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    char line[4096];
    long appended = 0;
    while (fgets(line, sizeof line, in)) {
        char* cell[4];
        int cells = 0;
        cell[cells++] = line;
        for (char* p = line; *p && cells < 4; ++p)
            if (*p == ',') {
                *p = 0;
                cell[cells++] = p + 1;
            }
        if (cells < 4 || strlen(cell[0]) != 6 || cell[0][0] < '0' || cell[0][0] > '9')
            continue;
        const char* code = cell[0];
        char* date = cell[2];
        if (strlen(date) != 10)
            continue;
        uint32_t day = (uint32_t)(atoi(date) * 10000 + atoi(date + 5) * 100 + atoi(date + 8));
        float value = (float)strtod(cell[3], NULL);
        const char* market = startsWith(code, "920") || startsWith(code, "43") || startsWith(code, "83") ||
                                     startsWith(code, "87")
                                 ? "2"
                                 : (atoi(code) > 500000 ? "1" : "0");
        char path[4096];
        snprintf(path, sizeof path, "%s/%s_%s.dat", argv[2], market, code);
        unsigned char record[8];
        memcpy(record, &day, 4); /* little-endian machine, as the file is */
        memcpy(record + 4, &value, 4);
        int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, record, 8) != 8) {
            perror(path);
            return 1;
        }
        close(fd);
        ++appended;
    }
    fclose(in);
    int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || syncfs(dir) != 0) {
        perror("syncfs");
        return 1;
    }
    close(dir);
    printf("%ld records appended\n", appended);
    return 0;
}
