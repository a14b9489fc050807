#pragma once

#include <QString>

namespace camloom {

// How big the disk of a folder is and how much of it can still be written.
struct DiskSpace
{
    qint64 total = 0;
    qint64 free = 0;
    bool known() const { return total > 0; }
};

// Asked before deciding what to delete and whether recording may go on; tests give a fake disk.
class FreeSpaceSource
{
public:
    virtual ~FreeSpaceSource() = default;
    virtual DiskSpace space(const QString &folder) const = 0;
};

// The disk as the system tells it, read anew at every question.
class DiskFreeSpace : public FreeSpaceSource
{
public:
    DiskSpace space(const QString &folder) const override;
};

} // namespace camloom
