// orvane-build-container: writes a backup container from local files, for the
// demo and for trying the program on containers of a known content.
//
//   orvane-build-container OUT [--image NAME=PATH]... [--file NAME=PATH]...
//                              [--plain-file NAME=PATH]... [--increment-image NAME=PATH]...
//                              [--sparse-image NAME=PATH]...
//                              [--folder NAME]... [--unused-records N]
//                              [--pages-per-bank W] [--full-table-counts] [--encrypted]
//
// Items are added in the order given on the command line; NAME is a path in
// the backup ("Config/app.ini"), its parent folders are made as needed.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace {

struct Mapping {
    std::string name;
    std::string path;
};

// "NAME=PATH": both parts non-empty; NAME may hold slashes, PATH may hold '='.
bool parseMapping(const std::string& text, Mapping& out)
{
    // The split is at the first '=', so "a=b=c" gives name "a" and path "b=c". A name or path left
    // empty, as in "=x" or "x=", is rejected.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        return false;
    out = Mapping{text.substr(0, equals), text.substr(equals + 1)};
    return true;
}

// As a CLI11 check, an empty string means the value is accepted; any other string is the error
// message shown.
std::string validateMapping(const std::string& text)
{
    Mapping unused;
    return parseMapping(text, unused) ? std::string() : "expected NAME=PATH, got '" + text + "'";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Writes a backup container holding the given folders, files and disk images."};
    std::string output;
    std::vector<std::string> images, files, plainFiles, incrementImages, sparseImages, folders;
    uint64_t unusedRecords = 0;
    orvane::testing::BuilderOptions options;

    app.add_option("OUT", output, "Container to write")->required();
    CLI::Option* imageOption = app.add_option("--image", images, "Raw disk image stored as a type 5 file")
                                   ->type_name("NAME=PATH")->check(validateMapping);
    CLI::Option* fileOption = app.add_option("--file", files, "Local file stored as a type 3 file")
                                  ->type_name("NAME=PATH")->check(validateMapping);
    CLI::Option* plainFileOption =
        app.add_option("--plain-file", plainFiles, "Local file stored as a type 3 file whose blocks are stored plain")
            ->type_name("NAME=PATH")->check(validateMapping);
    CLI::Option* incrementOption =
        app.add_option("--increment-image", incrementImages,
                       "Raw disk image stored as an incremental disk holding its blocks that are not all zeros")
            ->type_name("NAME=PATH")->check(validateMapping);
    CLI::Option* sparseOption =
        app.add_option("--sparse-image", sparseImages,
                       "Raw disk image stored as a type 5 file whose tables of zero blocks are sparse tables")
            ->type_name("NAME=PATH")->check(validateMapping);
    // Folder names get no check, so any text is accepted.
    CLI::Option* folderOption = app.add_option("--folder", folders, "Folder in the backup")->type_name("NAME");
    app.add_option("--unused-records", unusedRecords, "Blockstore records that no file uses, sharing one block");
    app.add_option("--pages-per-bank", options.pagesPerBank, "Pages of a bank after its header page")
        ->check(CLI::Range(16u, 4088u));
    app.add_flag("--full-table-counts", options.fullTableEntryCounts,
                 "Say 1088 entries in every table descriptor, also for a file's last table");
    app.add_flag("--encrypted", options.encrypted,
                 "Mark the container encrypted as the product does (its data stays in the clear)");
    // On a parse error or --help, this returns from main before the builder is made.
    CLI11_PARSE(app, argc, argv);

    try {
        orvane::testing::ContainerBuilder builder(options);
        // parse_order() names each occurrence of an option in command-line
        // order; its values come in the same order.
        std::map<const CLI::Option*, size_t> taken;
        // The per-option counter gives each occurrence its index into that option's vector. For
        // "--file a=1 --folder X --file b=2" that is file 0, folder 0, then file 1.
        for (const CLI::Option* option : app.parse_order()) {
            const size_t i = taken[option]++;
            Mapping m;
            if (option == folderOption) {
                builder.addFolder(folders.at(i));
            } else if (option == fileOption) {
                // The result is not checked because validateMapping already accepted the same text
                // during parsing.
                parseMapping(files.at(i), m);
                builder.addLocalFile(m.name, 3, m.path);
            } else if (option == plainFileOption) {
                parseMapping(plainFiles.at(i), m);
                // FileOptions{true} is the plain-blocks case named in the --plain-file help.
                builder.addLocalFile(m.name, 3, m.path, orvane::testing::FileOptions{true});
            } else if (option == imageOption) {
                parseMapping(images.at(i), m);
                builder.addImageFile(m.name, m.path);
            } else if (option == incrementOption) {
                parseMapping(incrementImages.at(i), m);
                builder.addLocalIncrementDisk(m.name, m.path);
            } else if (option == sparseOption) {
                parseMapping(sparseImages.at(i), m);
                builder.addLocalSparseImage(m.name, m.path);
            }
        }
        // Unused records are added after every item, so they come after all the files in the
        // build.
        builder.addUnusedBlockstoreRecords(unusedRecords);
        const orvane::testing::BuiltContainer built = builder.write(output);
        std::printf("%s: %llu bytes, %zu banks, %llu blockstore records, %zu stored files\n", output.c_str(),
                    (unsigned long long)built.size, built.banks.size(), (unsigned long long)built.blockstoreCount,
                    built.files.size());
    } catch (const std::exception& e) {
        // Any std::exception from building or writing ends the run with a message and exit code 1;
        // nothing reports how much was written.
        std::fprintf(stderr, "orvane-build-container: %s\n", e.what());
        return 1;
    }
    return 0;
}
