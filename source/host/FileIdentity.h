#pragma once

#include <sys/stat.h>

// A file as the system tells it apart: one device and inode are one file,
// whatever name or link reached it; the same inode number on another
// device is another file.
struct FileIdentity
{
    dev_t device;
    ino_t inode;

    static FileIdentity of (const struct stat& status) { return { status.st_dev, status.st_ino }; }

    bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};
