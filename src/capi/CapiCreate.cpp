// Creating an archive with the writer, every variant and option of gca create.
#include "capi/CapiArchive.h"
#include "capi/CapiMembers.h"
#include "session/PassphraseKey.h"
#include "text/NativePath.h"
#include "writer/CompressionLevel.h"
#include "writer/GcaWriter.h"
#include "writer/WorkerThreads.h"

using namespace duv;
using namespace duv::capi;

extern "C" {

// Clears the struct before setting three fields, and zero has a meaning in gca_create: threads 0
// takes WorkerThreads::Available(), block_size 0 leaves the writer's own block size, and encrypt 0
// asks for no passphrase. A null pointer is ignored.
void gca_create_options_init(gca_create_options* options) {
    if (!options) return;
    *options = gca_create_options{};
    options->variant = GCA_VARIANT_GCA0;
    options->level = kDefaultLevel;
    options->names = GCA_NAMES_CP932;
}

// Checks the options first, so that a bad one returns before anything is converted or written.
// Null members are accepted when count is 0.
gca_error gca_create(const char* path, const gca_new_member* members, size_t count,
                     const gca_create_options* options) {
    if (!path || (!members && count) || !options) return GCA_ERROR_INVALID_ARGUMENT;
    if (options->level < kStoreLevel || options->level > kSmallestLevel)
        return GCA_ERROR_INVALID_ARGUMENT;
    if (options->variant != GCA_VARIANT_GCA0 && options->variant != GCA_VARIANT_GCA1 &&
        options->variant != GCA_VARIANT_GCA3)
        return GCA_ERROR_INVALID_ARGUMENT;
    if (options->solid && options->variant == GCA_VARIANT_GCA0) return GCA_ERROR_INVALID_ARGUMENT;
    if (options->encrypt && !options->passphrase) return GCA_ERROR_PASSPHRASE_REQUIRED;
    // No archive handle exists here to hold a message, so Guard gets null and the caller learns
    // the error code alone.
    return Guard(nullptr, [&] {
        WriterOptions writer;
        // The check above let three variants through, so the last branch can mean GCA0 alone.
        writer.variant = options->variant == GCA_VARIANT_GCA1   ? ArchiveVariant::Gca1
                         : options->variant == GCA_VARIANT_GCA3 ? ArchiveVariant::Gca3
                                                                : ArchiveVariant::Gca0;
        writer.solid = options->variant == GCA_VARIANT_GCA3 && options->solid;
        // A "GCA3" archive's header stands behind its data, reached through
        // a forwarding header.
        writer.forward = writer.variant == ArchiveVariant::Gca3;
        // Must come before the next line, which copies compressData as the level leaves it.
        ApplyCompressionLevel(options->level, writer);
        writer.compressHeader = writer.compressData;
        writer.threads = options->threads ? options->threads : WorkerThreads::Available();
        if (options->block_size) writer.blockSize = options->block_size;
        if (options->encrypt) {
            writer.encryptData = true;
            writer.encipherHeader = true;
            std::string text = options->passphrase;
            std::string error;
            if (!PassphraseKeyBytes(text, Encoding(options->names), &writer.passphrase, &error))
                return GCA_ERROR_INVALID_ARGUMENT;
        }
        std::vector<WriterMember> list;
        const gca_error made = NewMembers(members, count, options->names, &list);
        // A refused name or member ends the call here, before the writer has been given the path.
        if (made != GCA_OK) return made;
        std::string error;
        // A false from the writer, whatever its reason, becomes GCA_ERROR_IO; the text in error is
        // not passed on.
        const bool written =
            GcaWriter(writer).Write(LibraryPath(PathFromArgument(path)), list, &error);
        Wipe(writer.passphrase);
        return written ? GCA_OK : GCA_ERROR_IO;
    });
}

}  // extern "C"
