#pragma once

#include <sys/acl.h>
#include <sys/types.h>

// A file's access ACL: what its owner, its owning group and others may do,
// and what further users and groups named in it may, within its mask. A file
// whose ACL names any shows the mask in the group bits of its mode, not what
// its owning group may do.
class AccessControlList
{
public:
    // Reads the ACL of the file a descriptor names, an O_PATH one too.
    explicit AccessControlList (int descriptor);
    ~AccessControlList();

    AccessControlList (const AccessControlList&) = delete;
    AccessControlList& operator= (const AccessControlList&) = delete;

    // The mode of a file with this ACL, with the group bits its owning group
    // really has: a mode alone that grants no one more than the ACL, should
    // the ACL itself not take. On a file system without ACLs the mode says
    // all and stays as it is; where the ACL could not be read, the group
    // gets nothing it might not have had.
    mode_t modeGrantingNoMore (mode_t mode) const;

    // Gives the file this very ACL, so that no entry it had before stays,
    // such as one a folder's default ACL gave it.
    void giveTo (int descriptor) const;

private:
    acl_t acl;
    bool unsupported;
};
