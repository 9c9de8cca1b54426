// qx-extrair ARQUIVO ENTRADA DESTINO: one entry of a zip archive written to a new file, for the
// server's restore and import (a server has no unzip; libzip is already ours). The destination
// must not exist, and is complete and on disk when the program ends with 0; on any failure it
// is removed.
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

int fail(const char* what, const char* detail)
{
    std::fprintf(stderr, "qx-extrair: %s: %s\n", what, detail);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("uso: qx-extrair ARQUIVO.zip ENTRADA DESTINO\n"
                   "\n"
                   "Grava a ENTRADA do arquivo zip num arquivo novo DESTINO (que não pode existir).\n",
                   stderr);
        return 2;
    }
    const char* archive = argv[1];
    const char* entry = argv[2];
    const char* target = argv[3];

    int error = 0;
    zip_t* z = zip_open(archive, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const int rc = fail(archive, zip_error_strerror(&e));
        zip_error_fini(&e);
        return rc;
    }
    zip_file_t* f = zip_fopen(z, entry, 0);
    if (!f) {
        const int rc = fail(archive, (std::string("sem a entrada ") + entry).c_str());
        zip_close(z);
        return rc;
    }
    const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int rc = fail(target, std::strerror(errno));
        zip_fclose(f);
        zip_close(z);
        return rc;
    }
    // Any failure below leaves no partial file behind.
    auto abandon = [&](const char* detail) {
        ::close(out);
        ::unlink(target);
        zip_fclose(f);
        zip_close(z);
        return fail(target, detail);
    };
    static char buffer[1 << 20];
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) return abandon(zip_file_strerror(f)); // a damaged entry fails its CRC here
        if (n == 0) break;
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return abandon(std::strerror(errno));
            }
            done += w;
        }
    }
    if (::fsync(out) != 0) return abandon(std::strerror(errno));
    if (::close(out) != 0) {
        ::unlink(target);
        zip_fclose(f);
        zip_close(z);
        return fail(target, std::strerror(errno));
    }
    zip_fclose(f);
    zip_close(z);
    return 0;
}
