#pragma once
// The caller's new members as the writer's: names checked and stored in the
// names encoding by the one rule for written names (MemberName).
#include <vector>

#include "gca/gca.h"
#include "writer/GcaWriter.h"

namespace duv::capi {

gca_error StoredName(const char* name, gca_names names, ByteString* stored);

gca_error NewMembers(const gca_new_member* members, size_t count, gca_names names,
                     std::vector<WriterMember>* list);

}  // namespace duv::capi
