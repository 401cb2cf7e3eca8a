// fake_mod_provider.cpp - the launcher views' fake mod table, see the header.
#include "fake_mod_provider.h"

#include <cstring>

namespace fake_mods {

namespace {

// user is the provider that table() stored there, so the provider must stay at the same address
// for as long as a table made from it is in use.
FakeModProvider& self(void* user) { return *static_cast<FakeModProvider*>(user); }

// Copies a string into a fixed array, cut to fit and always terminated: "hello" in a char[4]
// becomes "hel". The size comes from the array's type, so a plain pointer does not compile here.
template <size_t N>
void put(char (&dst)[N], const std::string& text)
{
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Lets a null argument appear in the call log, where building a string from it directly would be
// undefined.
std::string text(const char* s) { return s != nullptr ? s : "(null)"; }

// The index-th element of list that passes keep, or null.
template <class T, class Keep>
T* nth(std::vector<T>& list, int index, Keep keep)
{
    // The index goes down just for elements that pass keep, because && stops before it otherwise.
    // With index 1 and a list whose first and third elements pass, the third is returned. Callers
    // turn away negative indexes first.
    for (T& x : list)
        if (keep(x) && index-- == 0) return &x;
    return nullptr;
}

// The first package with this id, or null for an unknown or null id. The pointer holds until the
// package list changes.
Package* package(FakeModProvider& f, const char* id)
{
    return id == nullptr ? nullptr : nth(f.packages, 0, [&](const Package& p) { return p.id == id; });
}

// Records the change and answers whether it goes through.
int change(FakeModProvider& f, const std::string& name, const std::string& args)
{
    // Logged before the outcome is decided, so a test sees failed calls too. failing() sets the
    // error text when it answers yes, and a change that goes through clears it.
    f.calls.push_back(name + " " + args);
    if (f.failing(name)) return 0;
    f.error_text.clear();
    return 1;
}

// Copies all but the choices, which are given as a number here and read one at a time through
// feature_choice_get.
void fill_option(const Option& o, MorvexLauncherCModOption* out)
{
    *out = MorvexLauncherCModOption{};
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->value, o.value);
    put(out->default_value, o.default_value);
    out->type = o.type;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = static_cast<int32_t>(o.choices.size());
    out->disabled = o.disabled;
}

// Accepts a null option, so the result of a search can be passed straight in. A refused call
// leaves the output untouched.
int choice(const Option* o, int index, MorvexLauncherCModChoice* out)
{
    if (o == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= o->choices.size()) return 0;
    *out = MorvexLauncherCModChoice{};
    put(out->value, o->choices[index].first);
    put(out->label, o->choices[index].second);
    return 1;
}

//---- queries --------------------------------------------------------------------------------------------
int package_count(void* u) { return static_cast<int>(self(u).packages.size()); }

int package_get(void* u, int index, MorvexLauncherCModPackage* out)
{
    // The filter accepts everything, so this is plain indexing in which an index past the end
    // gives null.
    Package* p = index >= 0 ? nth(self(u).packages, index, [](const Package&) { return true; }) : nullptr;
    if (p == nullptr || out == nullptr) return 0;
    *out = MorvexLauncherCModPackage{};
    put(out->id, p->id);
    // The first entry in the list stands for the version in use, the same one that version_get
    // marks as selected.
    put(out->version, p->versions.empty() ? "" : p->versions[0]);
    put(out->name, p->name);
    put(out->author, p->author);
    put(out->description, p->description);
    put(out->source_url, p->source_url);
    // A package has no switch of its own: it counts as enabled as soon as one of its features is.
    for (const Feature& f : self(u).features) out->enabled |= f.package == p->id && f.enabled;
    out->removable = p->removable;
    put(out->removal_note, p->removal_note);
    return 1;
}

int version_count(void* u, const char* id)
{
    Package* p = package(self(u), id);
    return p != nullptr ? static_cast<int>(p->versions.size()) : 0;
}

int version_get(void* u, const char* id, int index, MorvexLauncherCModVersion* out)
{
    Package* p = package(self(u), id);
    if (p == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= p->versions.size()) return 0;
    *out = MorvexLauncherCModVersion{};
    put(out->version, p->versions[index]);
    out->selected = index == 0;
    // Whether it can be removed is known for the package as a whole, so its versions all give the
    // same answer.
    out->removable = p->removable;
    return 1;
}

// Points into the provider's own string, so a caller must copy the text if it is needed after the
// next change.
const char* error(void* u) { return self(u).error_text.c_str(); }

int feature_count(void* u) { return static_cast<int>(self(u).features.size()); }

// Joins three lists: the feature itself, its package for the name, author and version, and the
// options for their number.
int feature_get(void* u, int index, MorvexLauncherCModFeature* out)
{
    FakeModProvider& f = self(u);
    if (out == nullptr || index < 0 || static_cast<size_t>(index) >= f.features.size()) return 0;
    const Feature& x = f.features[index];
    *out = MorvexLauncherCModFeature{};
    put(out->id, x.id);
    put(out->package_id, x.package);
    put(out->name, x.name);
    put(out->group, x.group);
    put(out->description, x.description);
    put(out->diagnostic, x.diagnostic);
    // When the package is not in the table, these three fields keep the empty text they were
    // cleared to, and the call still succeeds.
    if (const Package* p = package(f, x.package.c_str())) {
        put(out->package_name, p->name);
        put(out->author, p->author);
        put(out->package_version, p->versions.empty() ? "" : p->versions[0]);
    }
    out->enabled = x.enabled;
    out->has_diagnostic = !x.diagnostic.empty();
    out->hidden = x.hidden;
    out->channel = x.channel;
    out->quick = x.quick;
    // Uses the same match as feature_option_get, so the indexes from 0 to this count less one all
    // find an option. Change the two together.
    for (const Option& o : f.options) out->option_count += o.package == x.package && o.feature == x.id;
    return 1;
}

// The index counts within the options of this one feature, not within the provider's whole list.
int feature_option_get(void* u, const char* pkg, const char* feat, int index, MorvexLauncherCModOption* out)
{
    if (pkg == nullptr || feat == nullptr || out == nullptr || index < 0) return 0;
    Option* o = nth(self(u).options, index, [&](const Option& x) { return x.package == pkg && x.feature == feat; });
    if (o == nullptr) return 0;
    fill_option(*o, out);
    return 1;
}

int feature_choice_get(void* u, const char* pkg, const char* feat, const char* opt, int index,
                       MorvexLauncherCModChoice* out)
{
    // The output and the index are checked in choice(), which also handles an option that was not
    // found.
    if (pkg == nullptr || feat == nullptr || opt == nullptr) return 0;
    return choice(nth(self(u).options, 0,
                      [&](const Option& x) { return x.package == pkg && x.feature == feat && x.id == opt; }),
                  index, out);
}

// At most one, since a feature holds a single diagnostic text; an unknown feature has none.
int diagnostic_count(void* u, const char* pkg, const char* feat)
{
    const Feature* x = pkg != nullptr && feat != nullptr ? self(u).feature(pkg, feat) : nullptr;
    return x != nullptr && !x->diagnostic.empty() ? 1 : 0;
}

// Counts by the same package and feature as resource_get, whose indexes run up to this number.
int resource_count(void* u, const char* pkg, const char* feat)
{
    int n = 0;
    if (pkg != nullptr && feat != nullptr)
        for (const Resource& r : self(u).resources) n += r.package == pkg && r.feature == feat;
    return n;
}

int resource_get(void* u, const char* pkg, const char* feat, int index, MorvexLauncherCModResource* out)
{
    if (pkg == nullptr || feat == nullptr || out == nullptr || index < 0) return 0;
    Resource* r =
        nth(self(u).resources, index, [&](const Resource& x) { return x.package == pkg && x.feature == feat; });
    if (r == nullptr) return 0;
    *out = MorvexLauncherCModResource{};
    put(out->id, r->id);
    put(out->label, r->label);
    put(out->path, r->path);
    put(out->status, r->status);
    put(out->file_patterns, r->file_patterns);
    put(out->format, r->format);
    out->required = r->required;
    out->ready = r->ready;
    return 1;
}

//---- changes --------------------------------------------------------------------------------------------
int install(void* u, const char* path) { return change(self(u), "install", text(path)); }

// Drops the whole package whichever version is named; the version just goes into the log.
// Features, options and resources of the package stay in their lists.
int remove(void* u, const char* id, const char* version)
{
    FakeModProvider& f = self(u);
    if (!change(f, "remove", text(id) + " " + text(version))) return 0;
    for (size_t i = 0; i < f.packages.size(); i++)
        if (id != nullptr && f.packages[i].id == id) f.packages.erase(f.packages.begin() + static_cast<long>(i));
    return 1;
}

// Records the call and nothing more: the order of the versions does not change, so version_get
// goes on marking the first one as selected.
int select(void* u, const char* id, const char* version)
{
    return change(self(u), "select", text(id) + " " + text(version));
}

int commit(void* u, const char* disc) { return change(self(u), "commit", text(disc)); }

int feature_enable(void* u, const char* pkg, const char* feat, int enabled)
{
    FakeModProvider& f = self(u);
    // Runs before the feature is touched, so a call set to fail leaves the state as it was. The
    // log line reads like "feature_enable pkg/feat 1".
    if (!change(f, "feature_enable", text(pkg) + "/" + text(feat) + " " + std::to_string(enabled))) return 0;
    // An unknown feature changes nothing, yet the call still reports success.
    if (Feature* x = pkg != nullptr && feat != nullptr ? f.feature(pkg, feat) : nullptr) x->enabled = enabled != 0;
    return 1;
}

// Stores the value as given, without comparing it with the option's range or choices. Null
// arguments match no option but are logged and answered with 1.
int feature_set_option(void* u, const char* pkg, const char* feat, const char* opt, const char* value)
{
    FakeModProvider& f = self(u);
    if (!change(f, "feature_set_option", text(pkg) + "/" + text(feat) + " " + text(opt) + "=" + text(value)))
        return 0;
    for (Option& o : f.options)
        if (pkg != nullptr && feat != nullptr && opt != nullptr && value != nullptr && o.package == pkg &&
            o.feature == feat && o.id == opt)
            o.value = value;
    return 1;
}

int resource_set_path(void* u, const char* pkg, const char* feat, const char* res, const char* path)
{
    FakeModProvider& f = self(u);
    // Logged under the name of the table's entry, not of this function, so a test that wants it to
    // fail must use that name. The resource's status and its ready flag do not follow the new
    // path.
    if (!change(f, "feature_resource_set_path", text(pkg) + "/" + text(feat) + " " + text(res) + "=" + text(path)))
        return 0;
    for (Resource& r : f.resources)
        if (pkg != nullptr && feat != nullptr && res != nullptr && path != nullptr && r.package == pkg &&
            r.feature == feat && r.id == res)
            r.path = path;
    return 1;
}

// The log and the failure setting know this one as "feature_set_quick".
int set_quick(void* u, const char* pkg, const char* feat, int visible)
{
    FakeModProvider& f = self(u);
    if (!change(f, "feature_set_quick", text(pkg) + "/" + text(feat) + " " + std::to_string(visible))) return 0;
    if (Feature* x = pkg != nullptr && feat != nullptr ? f.feature(pkg, feat) : nullptr) x->quick = visible != 0;
    return 1;
}

}  // namespace

// Counts the calls of each name and decides whether this one fails.
bool FakeModProvider::failing(const std::string& name)
{
    int* count = nullptr;
    for (auto& c : counts_)
        if (c.first == name) count = &c.second;
    // The pointer leads into the list of counts, so it is used at once and not kept, because a
    // later addition may move the entries.
    if (count == nullptr) count = &counts_.emplace_back(name, 0).second;
    // Counted before the test below, so the first call is number 1. With fail_at at 2 the first
    // call goes through, the second fails and the third goes through again; with 0 each call of
    // that name fails.
    ++*count;
    if (name != fail_call || (fail_at != 0 && *count != fail_at)) return false;
    error_text = name + " failed";
    return true;
}

// Needs both the package and the id to match, so two packages may use the same feature id.
Feature* FakeModProvider::feature(const std::string& pkg, const std::string& id)
{
    for (Feature& f : features)
        if (f.package == pkg && f.id == id) return &f;
    return nullptr;
}

// Builds the table of plain functions that the views call, with this object as the user pointer
// they all receive. Entries that are not set here stay null.
MorvexLauncherCModProvider FakeModProvider::table()
{
    MorvexLauncherCModProvider t{};
    t.user = this;
    t.package_count = package_count;
    t.package_get = package_get;
    t.version_count = version_count;
    t.version_get = version_get;
    t.install = install;
    t.remove = remove;
    t.select = select;
    t.commit = commit;
    t.error = error;
    t.feature_count = feature_count;
    t.feature_get = feature_get;
    t.feature_option_get = feature_option_get;
    t.feature_choice_get = feature_choice_get;
    t.feature_enable = feature_enable;
    t.feature_set_option = feature_set_option;
    t.diagnostic_count = diagnostic_count;
    t.feature_resource_count = resource_count;
    t.feature_resource_get = resource_get;
    t.feature_resource_set_path = resource_set_path;
    // Read once, when the table is made; changing the setting later has no effect on tables
    // already handed out.
    t.hide_hidden = hide_hidden ? 1 : 0;
    t.feature_set_quick = set_quick;
    return t;
}

}  // namespace fake_mods
