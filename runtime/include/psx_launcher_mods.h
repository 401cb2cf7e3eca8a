/* psx_launcher_mods.h - the mod runtime's table for the launcher: the fixed
 * records its queries fill and the table of operations (mod runtime ->
 * launcher).
 *
 * This is a binary boundary between two libraries, so it is plain C (C11 or
 * C++20 read it alike): fixed members in a fixed order with nothing between
 * them, texts as NUL-terminated UTF-8 cut to their array size minus one,
 * 32- or 64-bit integers, flags nonzero for yes. Every record size and
 * every member offset is pinned below by MORVEX_LAUNCHER_CMOD_LAYOUT, which
 * this header asserts in whichever language includes it. Every operation
 * takes the table's user value first; a null member is an operation not
 * offered. The launcher calls the table on its own thread, one call at a
 * time, while nothing else uses the mod runtime; a background commit runs
 * on the launcher's job thread, and while it does the launcher's thread
 * calls only commit_progress and commit_cancel. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"

/*---- records the queries fill ---------------------------------------------------------------------*/
typedef struct MorvexLauncherCModAuthorLink {
    char name[64];
    char url[256];
} MorvexLauncherCModAuthorLink;

typedef struct MorvexLauncherCModPackage {
    char    id[96];
    char    version[32];
    char    name[128];
    char    author[96];
    MorvexLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;  /* at most 8 */
    char    description[512];
    char    license[64];
    char    source_name[128];
    char    source_url[256];
    char    diagnostic[256];    /* this build's provider: what the last game start left out */
    int32_t enabled;            /* some feature of the package is enabled */
    int32_t option_count;
    int32_t removable;          /* installed by the player and nothing of it enabled */
    int32_t has_diagnostic;     /* the diagnostic is a warning */
    char    removal_note[160];  /* why Remove is not offered (empty when removable) */
} MorvexLauncherCModPackage;

typedef struct MorvexLauncherCModFeature {
    char    id[96];
    char    package_id[96];
    char    package_version[32];
    char    package_name[128];
    char    name[128];
    char    author[96];         /* the package's author when the feature has none */
    MorvexLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char    description[512];
    char    source_name[128];
    char    source_url[256];
    char    group[96];          /* sort group */
    char    diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t camera_controls;    /* never set by this build's provider */
    int32_t hidden;
    int32_t channel;            /* 0 stable, 1 experimental, 2 developer */
    int32_t quick;              /* shown in the quick list */
    int32_t vsync_off;          /* the feature forces vsync off */
} MorvexLauncherCModFeature;

typedef struct MorvexLauncherCModOption {
    char    id[96];
    char    label[128];
    char    description[512];
    char    group[96];
    char    value[128];
    char    default_value[128];
    int32_t type;               /* 0 switch, 1 choice, 2 integer, 3 text (feature options) */
    int64_t min, max, step;
    int32_t choice_count;
    int32_t disabled;
} MorvexLauncherCModOption;

typedef struct MorvexLauncherCModChoice {
    char value[128];
    char label[128];
} MorvexLauncherCModChoice;

typedef struct MorvexLauncherCModVersion {
    char    version[32];
    int32_t selected;           /* the selected (current) version */
    int32_t removable;
} MorvexLauncherCModVersion;

typedef struct MorvexLauncherCModDiagnostic {
    int32_t kind;               /* always 2 */
    char    key[192];
    char    message[512];
    char    other_package_id[96];
    char    other_feature_id[96];
} MorvexLauncherCModDiagnostic;

typedef struct MorvexLauncherCModResource {
    char    id[96];
    char    label[128];
    char    description[512];
    char    path[1024];         /* the selected path */
    char    status[256];        /* "Selected", "Not selected", "Selected path is missing", or a pack verdict */
    char    file_patterns[128]; /* comma-separated */
    char    file_description[128];
    int32_t required;
    int32_t ready;              /* the selected path exists (a folder for the folder formats) */
    char    format[64];         /* "directory" or "folder" for folders */
} MorvexLauncherCModResource;

/*---- the table ------------------------------------------------------------------------------------*/
/* A user value, then 33 members of 8 bytes in this order (member 31 is two
 * 32-bit flags sharing one slot). */
typedef struct MorvexLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, MorvexLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package_id, int index, MorvexLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package_id, const char* option_id, int index,
                      MorvexLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package_id);
    int (*version_get)(void* user, const char* package_id, int index, MorvexLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* package_id, const char* version);
    int (*enable)(void* user, const char* package_id, int enabled);
    int (*select)(void* user, const char* package_id, const char* version);
    int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value);
    int (*commit)(void* user, const char* disc_path);
    const char* (*error)(void* user);   /* never null; empty after a success */
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, MorvexLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                              MorvexLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              int index, MorvexLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int enabled);
    int (*feature_set_option)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id);
    int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                          MorvexLauncherCModDiagnostic* out);
    const char* (*archive_extension)(void* user);     /* null: ".psxmod" */
    const char* (*archive_description)(void* user);   /* null: the views' own text */
    int (*commit_netplay)(void* user, const char* disc_path);
    int (*feature_resource_count)(void* user, const char* package_id, const char* feature_id);
    int (*feature_resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                                MorvexLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* path);
    int (*failed_package_count)(void* user);
    int (*failed_package_get)(void* user, int index, char* text, int capacity);
    int32_t hide_hidden;        /* nonzero: features marked hidden are not listed */
    int32_t background_commit;  /* nonzero: the launcher commits as a job of its own */
    int (*prepare)(void* user, const char* disc_path);
    uint64_t (*revision)(void* user);
    int (*feature_set_quick)(void* user, const char* package_id, const char* feature_id, int visible);
    /* With background_commit: what the commit running on the launcher's job
     * thread is doing (its label, cut to capacity; 1) or 0 while none runs,
     * and a request that it stop (it then fails, its error saying so). Both
     * may be called from the launcher's own thread while that commit runs. */
    int (*commit_progress)(void* user, char* text, int capacity);
    void (*commit_cancel)(void* user);
} MorvexLauncherCModProvider;

/*---- the layout -----------------------------------------------------------------------------------*/
/* Record sizes in bytes: S(record, size). */
#define MORVEX_LAUNCHER_CMOD_SIZES(S)              \
    S(MorvexLauncherCModAuthorLink, 320)           \
    S(MorvexLauncherCModPackage, 4308)             \
    S(MorvexLauncherCModFeature, 4420)             \
    S(MorvexLauncherCModOption, 1128)              \
    S(MorvexLauncherCModChoice, 256)               \
    S(MorvexLauncherCModVersion, 40)               \
    S(MorvexLauncherCModDiagnostic, 900)           \
    S(MorvexLauncherCModResource, 2344)            \
    S(MorvexLauncherCModProvider, 288)

/* Member offsets in bytes: O(record, member, offset), every member once. */
#define MORVEX_LAUNCHER_CMOD_LAYOUT(O)                               \
    O(MorvexLauncherCModAuthorLink, name, 0)                         \
    O(MorvexLauncherCModAuthorLink, url, 64)                         \
    O(MorvexLauncherCModPackage, id, 0)                              \
    O(MorvexLauncherCModPackage, version, 96)                        \
    O(MorvexLauncherCModPackage, name, 128)                          \
    O(MorvexLauncherCModPackage, author, 256)                        \
    O(MorvexLauncherCModPackage, author_links, 352)                  \
    O(MorvexLauncherCModPackage, author_link_count, 2912)            \
    O(MorvexLauncherCModPackage, description, 2916)                  \
    O(MorvexLauncherCModPackage, license, 3428)                      \
    O(MorvexLauncherCModPackage, source_name, 3492)                  \
    O(MorvexLauncherCModPackage, source_url, 3620)                   \
    O(MorvexLauncherCModPackage, diagnostic, 3876)                   \
    O(MorvexLauncherCModPackage, enabled, 4132)                      \
    O(MorvexLauncherCModPackage, option_count, 4136)                 \
    O(MorvexLauncherCModPackage, removable, 4140)                    \
    O(MorvexLauncherCModPackage, has_diagnostic, 4144)               \
    O(MorvexLauncherCModPackage, removal_note, 4148)                 \
    O(MorvexLauncherCModFeature, id, 0)                              \
    O(MorvexLauncherCModFeature, package_id, 96)                     \
    O(MorvexLauncherCModFeature, package_version, 192)               \
    O(MorvexLauncherCModFeature, package_name, 224)                  \
    O(MorvexLauncherCModFeature, name, 352)                          \
    O(MorvexLauncherCModFeature, author, 480)                        \
    O(MorvexLauncherCModFeature, author_links, 576)                  \
    O(MorvexLauncherCModFeature, author_link_count, 3136)            \
    O(MorvexLauncherCModFeature, description, 3140)                  \
    O(MorvexLauncherCModFeature, source_name, 3652)                  \
    O(MorvexLauncherCModFeature, source_url, 3780)                   \
    O(MorvexLauncherCModFeature, group, 4036)                        \
    O(MorvexLauncherCModFeature, diagnostic, 4132)                   \
    O(MorvexLauncherCModFeature, enabled, 4388)                      \
    O(MorvexLauncherCModFeature, option_count, 4392)                 \
    O(MorvexLauncherCModFeature, has_diagnostic, 4396)               \
    O(MorvexLauncherCModFeature, camera_controls, 4400)              \
    O(MorvexLauncherCModFeature, hidden, 4404)                       \
    O(MorvexLauncherCModFeature, channel, 4408)                      \
    O(MorvexLauncherCModFeature, quick, 4412)                        \
    O(MorvexLauncherCModFeature, vsync_off, 4416)                    \
    O(MorvexLauncherCModOption, id, 0)                               \
    O(MorvexLauncherCModOption, label, 96)                           \
    O(MorvexLauncherCModOption, description, 224)                    \
    O(MorvexLauncherCModOption, group, 736)                          \
    O(MorvexLauncherCModOption, value, 832)                          \
    O(MorvexLauncherCModOption, default_value, 960)                  \
    O(MorvexLauncherCModOption, type, 1088)                          \
    O(MorvexLauncherCModOption, min, 1096)                           \
    O(MorvexLauncherCModOption, max, 1104)                           \
    O(MorvexLauncherCModOption, step, 1112)                          \
    O(MorvexLauncherCModOption, choice_count, 1120)                  \
    O(MorvexLauncherCModOption, disabled, 1124)                      \
    O(MorvexLauncherCModChoice, value, 0)                            \
    O(MorvexLauncherCModChoice, label, 128)                          \
    O(MorvexLauncherCModVersion, version, 0)                         \
    O(MorvexLauncherCModVersion, selected, 32)                       \
    O(MorvexLauncherCModVersion, removable, 36)                      \
    O(MorvexLauncherCModDiagnostic, kind, 0)                         \
    O(MorvexLauncherCModDiagnostic, key, 4)                          \
    O(MorvexLauncherCModDiagnostic, message, 196)                    \
    O(MorvexLauncherCModDiagnostic, other_package_id, 708)           \
    O(MorvexLauncherCModDiagnostic, other_feature_id, 804)           \
    O(MorvexLauncherCModResource, id, 0)                             \
    O(MorvexLauncherCModResource, label, 96)                         \
    O(MorvexLauncherCModResource, description, 224)                  \
    O(MorvexLauncherCModResource, path, 736)                         \
    O(MorvexLauncherCModResource, status, 1760)                      \
    O(MorvexLauncherCModResource, file_patterns, 2016)               \
    O(MorvexLauncherCModResource, file_description, 2144)            \
    O(MorvexLauncherCModResource, required, 2272)                    \
    O(MorvexLauncherCModResource, ready, 2276)                       \
    O(MorvexLauncherCModResource, format, 2280)                      \
    O(MorvexLauncherCModProvider, user, 0)                           \
    O(MorvexLauncherCModProvider, package_count, 8)                  \
    O(MorvexLauncherCModProvider, package_get, 16)                   \
    O(MorvexLauncherCModProvider, option_get, 24)                    \
    O(MorvexLauncherCModProvider, choice_get, 32)                    \
    O(MorvexLauncherCModProvider, version_count, 40)                 \
    O(MorvexLauncherCModProvider, version_get, 48)                   \
    O(MorvexLauncherCModProvider, install, 56)                       \
    O(MorvexLauncherCModProvider, remove, 64)                        \
    O(MorvexLauncherCModProvider, enable, 72)                        \
    O(MorvexLauncherCModProvider, select, 80)                        \
    O(MorvexLauncherCModProvider, set_option, 88)                    \
    O(MorvexLauncherCModProvider, commit, 96)                        \
    O(MorvexLauncherCModProvider, error, 104)                        \
    O(MorvexLauncherCModProvider, feature_count, 112)                \
    O(MorvexLauncherCModProvider, feature_get, 120)                  \
    O(MorvexLauncherCModProvider, feature_option_get, 128)           \
    O(MorvexLauncherCModProvider, feature_choice_get, 136)           \
    O(MorvexLauncherCModProvider, feature_enable, 144)               \
    O(MorvexLauncherCModProvider, feature_set_option, 152)           \
    O(MorvexLauncherCModProvider, diagnostic_count, 160)             \
    O(MorvexLauncherCModProvider, diagnostic_get, 168)               \
    O(MorvexLauncherCModProvider, archive_extension, 176)            \
    O(MorvexLauncherCModProvider, archive_description, 184)          \
    O(MorvexLauncherCModProvider, commit_netplay, 192)               \
    O(MorvexLauncherCModProvider, feature_resource_count, 200)       \
    O(MorvexLauncherCModProvider, feature_resource_get, 208)         \
    O(MorvexLauncherCModProvider, feature_resource_set_path, 216)    \
    O(MorvexLauncherCModProvider, failed_package_count, 224)         \
    O(MorvexLauncherCModProvider, failed_package_get, 232)           \
    O(MorvexLauncherCModProvider, hide_hidden, 240)                  \
    O(MorvexLauncherCModProvider, background_commit, 244)            \
    O(MorvexLauncherCModProvider, prepare, 248)                      \
    O(MorvexLauncherCModProvider, revision, 256)                     \
    O(MorvexLauncherCModProvider, feature_set_quick, 264)            \
    O(MorvexLauncherCModProvider, commit_progress, 272)              \
    O(MorvexLauncherCModProvider, commit_cancel, 280)

#define MORVEX_LAUNCHER_CMOD_ASSERT_SIZE(type, bytes) \
    PSX_STATIC_ASSERT(sizeof(type) == (bytes), "size of " #type);
#define MORVEX_LAUNCHER_CMOD_ASSERT_OFFSET(type, member, bytes) \
    PSX_STATIC_ASSERT(offsetof(type, member) == (bytes), "offset of " #type "." #member);
MORVEX_LAUNCHER_CMOD_SIZES(MORVEX_LAUNCHER_CMOD_ASSERT_SIZE)
MORVEX_LAUNCHER_CMOD_LAYOUT(MORVEX_LAUNCHER_CMOD_ASSERT_OFFSET)
