/*
 * Turns names and members from the C caller into what the writer takes: StoredName encodes one
 * name, and NewMembers calls it for each member before taking its file path or bytes.
 */
#include "capi/CapiMembers.h"

#include "capi/CapiArchive.h"
#include "text/MemberName.h"
#include "text/NativePath.h"

namespace duv::capi {

gca_error StoredName(const char* name, gca_names names, ByteString* stored) {
    if (!name) return GCA_ERROR_INVALID_ARGUMENT;
    std::string error;
    if (!EncodeMemberName(NameCodec(Encoding(names)), DecodeUtf8(name), FolderEntries::Allowed,
                          stored, &error))
        return GCA_ERROR_UNSAFE_NAME;
    return GCA_OK;
}

// After an error list still holds the entries made so far, so callers must drop it.
gca_error NewMembers(const gca_new_member* members, size_t count, gca_names names,
                     std::vector<WriterMember>* list) {
    for (size_t i = 0; i < count; ++i) {
        const gca_new_member& m = members[i];
        WriterMember& w = list->emplace_back();
        const gca_error named = StoredName(m.name, names, &w.name);
        if (named != GCA_OK) return named;
        // A path wins over data and size. Without one, null data with size 0 makes an empty
        // member.
        if (m.path) {
            w.sourcePath = LibraryPath(PathFromArgument(m.path));
        } else {
            if (!m.data && m.size) return GCA_ERROR_INVALID_ARGUMENT;
            const auto* bytes = static_cast<const uint8_t*>(m.data);
            w.data.assign(bytes, bytes + m.size);
        }
    }
    return GCA_OK;
}

}  // namespace duv::capi
