// Files that an earlier run or the user wrote: save and sync files,
// config.json and the archive.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/config/options.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/output/archive.hpp"
#include "tunara/config/arguments.hpp"
#include "tunara/config/config.hpp"

#include <string>

namespace tunara {
namespace {

constexpr SaveFileEncoding ENCODINGS[] = {SaveFileEncoding::utf8, SaveFileEncoding::ascii};

}  // namespace

// What a save file holds is written back unchanged: a later run reads the
// same songs.
int fuzz_save_file(const std::uint8_t* data, std::size_t size) {
    try {
        const std::vector<Song> songs = parse_save_file(std::string(fuzz_text(data, size)));
        for (const auto encoding : ENCODINGS) {
            fuzz_check(parse_save_file(save_file_text(songs, encoding)) == songs,
                       "a save file written from the songs read gives other songs");
        }
    } catch (const SaveFileError&) {}
    return 0;
}

int fuzz_sync_file(const std::uint8_t* data, std::size_t size) {
    try {
        const SyncFile sync = parse_sync_file(std::string(fuzz_text(data, size)));
        for (const auto encoding : ENCODINGS) {
            fuzz_check(parse_sync_file(sync_file_text(sync, encoding)) == sync,
                       "a sync file written from the one read reads differently");
        }
    } catch (const SaveFileError&) {}
    return 0;
}

// config.json as the start-up reads it, and as it is written again from the
// settings it gave.
int fuzz_config_file(const std::uint8_t* data, std::size_t size) {
    const FuzzHome home;
    const std::filesystem::path path = get_config_file();
    fuzz_file(std::filesystem::relative(path, fuzz_folder()).string(), fuzz_text(data, size));
    try {
        (void)create_settings(ParsedArguments{});
        const SettingMap config = get_config();
        TunaraOptions options = create_settings_type(SettingMap{}, config, DEFAULT_CONFIG());
        modernize_settings(options);
        write_config_file(path, options);
        const TunaraOptions again =
            create_settings_type(SettingMap{}, get_config(), DEFAULT_CONFIG());
        fuzz_check(to_setting_map(again) == to_setting_map(options),
                   "config.json written from the settings read gives other settings");
    } catch (const ConfigError&) {}
    return 0;
}

int fuzz_archive_file(const std::uint8_t* data, std::size_t size) {
    try {
        Archive archive;
        archive.load(fuzz_file("archive.txt", fuzz_text(data, size)));
        const std::filesystem::path copy = fuzz_folder() / "archive-copy.txt";
        archive.save(copy);
        Archive again;
        again.load(copy);
        fuzz_check(again.entries == archive.entries,
                   "an archive written from the entries read reads differently");
    } catch (const TunaraError&) {}
    return 0;
}

}  // namespace tunara
