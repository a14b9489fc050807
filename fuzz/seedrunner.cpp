// Runs every file of the given seed folders through the fuzz entry once, as an ordinary test.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>

// Declared by hand with the same C linkage and signature as the fuzz entry, so the linker binds it
// to that definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char *argv[])
{
    int seeds = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir folder(QString::fromLocal8Bit(argv[i]));
        for (const QFileInfo &info : folder.entryInfoList(QDir::Files, QDir::Name)) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(info.filePath()));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            // The result is not looked at, because a failed check in the entry aborts the whole
            // process.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()));
            ++seeds;
        }
    }
    std::printf("%d seeds passed\n", seeds);
    // Running no seed at all counts as a failure, so an empty or mistyped folder cannot pass.
    return seeds > 0 ? 0 : 1;
}
