#include "AccessControlList.h"

#include <acl/libacl.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace
{
// libacl reads no ACL through an O_PATH descriptor, but does through the
// name /proc gives each of the process's descriptors.
acl_t readAcl (int descriptor)
{
    if (descriptor < 0)
    {
        errno = EBADF;
        return nullptr;
    }

    return acl_get_file (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), ACL_TYPE_ACCESS);
}

mode_t permissionBits (acl_permset_t permissions)
{
    return (acl_get_perm (permissions, ACL_READ) == 1 ? S_IROTH : 0u)
         | (acl_get_perm (permissions, ACL_WRITE) == 1 ? S_IWOTH : 0u)
         | (acl_get_perm (permissions, ACL_EXECUTE) == 1 ? S_IXOTH : 0u);
}

// As the lowest three bits of a mode; all three where the ACL has no entry
// of that kind, as one without named users and groups has no mask.
mode_t permissionsOf (acl_t acl, acl_tag_t kind)
{
    acl_entry_t entry {};

    for (auto found = acl_get_entry (acl, ACL_FIRST_ENTRY, &entry); found == 1;
         found = acl_get_entry (acl, ACL_NEXT_ENTRY, &entry))
    {
        acl_tag_t tag {};
        acl_permset_t permissions {};

        if (acl_get_tag_type (entry, &tag) == 0 && tag == kind && acl_get_permset (entry, &permissions) == 0)
            return permissionBits (permissions);
    }

    return S_IRWXO;
}
} // namespace

AccessControlList::AccessControlList (int descriptor)
    : acl (readAcl (descriptor)), unsupported (acl == nullptr && errno == ENOTSUP)
{
}

AccessControlList::~AccessControlList()
{
    if (acl != nullptr)
        acl_free (acl);
}

mode_t AccessControlList::modeGrantingNoMore (mode_t mode) const
{
    if (unsupported)
        return mode;

    const auto group = acl == nullptr ? 0u : permissionsOf (acl, ACL_GROUP_OBJ) & permissionsOf (acl, ACL_MASK);
    return (mode & ~static_cast<mode_t> (S_IRWXG)) | (group << 3);
}

void AccessControlList::giveTo (int descriptor) const
{
    if (acl != nullptr)
        acl_set_fd (descriptor, acl);
}
