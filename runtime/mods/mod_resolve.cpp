// mod_resolve.cpp - plan resolution: the catalog and the player's
// selections turned into the content plan for one game and disc image.
//
// Design notes
//  (1) Every problem becomes a line of `errors` and resolution goes on, so
//      one call reports as many problems as it can. Only two points stop:
//      after the package checks (nothing is collected from a plan whose
//      packages are wrong) and after the collisions (the content lists of a
//      failed plan are emptied; its diagnostics stay for the launcher).
//  (2) Verified media are loaded once per package and shared by the
//      Resource record and every overlay sliced from them (the media cache
//      keyed by feature and resource). One resolution loads at most 2 GiB of
//      media in all (declared sizes, counted before each load), so a catalog
//      of many large donors cannot exhaust memory during start-up.
//  (3) Package files are read only when they resolve, links included, to a
//      place inside their package: a link planted after installation cannot
//      make a plan read elsewhere. Paths that would reach the canonical text
//      with a control byte are refused, since a line feed there could forge
//      a line of the text and so another plan's fingerprint.
//  (4) The file system is reached through error_code overloads only; bad
//      data never throws.
//  (5) File overlays of every active package are read and hashed on a few
//      worker threads before the packages are collected in order: hashing
//      the payloads is most of a resolution's time and one SHA-256 stream
//      cannot be split. The collection then takes each overlay's result in
//      the same order and with the same checks as reading it in place, so
//      the plan and its lines do not depend on the threads.
//  (6) A package that keeps its save states apart (save_compatibility
//      "isolated") names them by the plan's fingerprint, so in a plan with
//      one the fingerprint must cover the bytes of every file the plan hands
//      the game: a file resource without a declared SHA-256 (the player's
//      pick or the package's default) is read once and hashed when the plan
//      is resolved for a commit, as verified media are. A preview does not
//      read them, and a folder is never read; what stays unverified is the
//      save-state scope's to refuse.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "mods/mod_media.h"
#include "mods/mod_packages.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

constexpr uint64_t kPlanMediaLimit = 2ull << 30;   // 2 GiB of media per resolution

using MediaBuffer = std::shared_ptr<const std::vector<uint8_t>>;

bool has_control_byte(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20) return true;
    return false;
}

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool feature_on(const ModPackage& pkg, const ModSelection& sel, const std::string& feature_id)
{
    return feature_switched_on(pkg, sel, feature_id);
}

template <typename Entry>
void sort_by_order(std::vector<const Entry*>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
}

// What reading one file overlay gave: refused because the file lies outside
// its package, a read error, or the bytes with their SHA-256.
struct OverlayRead {
    enum class Kind { outside, failed, read } kind = Kind::failed;
    std::vector<uint8_t> bytes;
    std::string error;
    std::string sha256;
};

OverlayRead read_overlay_file(const ModPackage& pkg, const ModOverlay& o)
{
    OverlayRead out;
    std::error_code ec;
    if (fs::exists(o.file, ec) && !path_inside_package(pkg, o.file)) {
        out.kind = OverlayRead::Kind::outside;
        return out;
    }
    if (!read_file(o.file, out.bytes, &out.error)) return out;
    out.kind = OverlayRead::Kind::read;
    out.sha256 = fingerprint_text(out.bytes.data(), out.bytes.size());
    return out;
}

constexpr unsigned kOverlayReadThreads = 8;

// The working state of one call.
struct Resolver {
    const ModPackageManager& mgr;
    ModResolution& plan;
    bool preview;
    bool isolating = false;   // an active package isolates its save states, see (6)
    std::map<std::string, ModSelection> effective;
    std::map<std::string, const ModPackage*> active;
    const ModSelection none;
    uint64_t media_loaded = 0;

    const ModSelection& selection_of(const std::string& id) const
    {
        const auto it = effective.find(id);
        return it == effective.end() ? none : it->second;
    }

    // Media of one resource through the package's cache; null with *error set on failure.
    MediaBuffer media(const ModPackage& pkg, const ModSelection& sel, const ModResource& r,
                      std::map<std::pair<std::string, std::string>, MediaBuffer>& cache, std::string& error,
                      bool& limit_hit)
    {
        const auto key = std::make_pair(r.feature, r.id);
        const auto hit = cache.find(key);
        if (hit != cache.end()) return hit->second;
        limit_hit = false;
        const uint64_t size = r.size > 0 ? static_cast<uint64_t>(r.size) : 0;
        if (size > kPlanMediaLimit - std::min(media_loaded, kPlanMediaLimit)) {
            limit_hit = true;
            error = "donor media exceed the 2 GiB limit of one plan";
            return nullptr;
        }
        media_loaded += size;
        MediaBuffer out;
        const fs::path path = effective_resource_path(pkg, sel, r.feature, r.id, {});
        if (!load_mod_media(path, r.format, size, r.sha256, out, &error)) return nullptr;
        cache.emplace(key, out);
        return out;
    }

    void add(const std::string& line) { plan.errors.push_back(line); }

    // The whole file a resource names, read under the package file cap and
    // the plan's media limit, into the record with its SHA-256; see (6).
    bool hash_file(ModResolution::Resource& rec, std::string& error)
    {
        std::error_code ec;
        const uintmax_t size = fs::file_size(rec.path, ec);
        if (!ec && size > kModFileCapBytes) {
            error = "the file is larger than 256 MiB";
            return false;
        }
        if (!ec && size > kPlanMediaLimit - std::min(media_loaded, kPlanMediaLimit)) {
            error = "donor media exceed the 2 GiB limit of one plan";
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!read_file(rec.path, bytes, &error)) return false;
        if (bytes.size() > kPlanMediaLimit - std::min(media_loaded, kPlanMediaLimit)) {
            error = "donor media exceed the 2 GiB limit of one plan";
            return false;
        }
        media_loaded += bytes.size();
        rec.sha256 = fingerprint_text(bytes.data(), bytes.size());
        rec.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    }

    void select_packages(const std::string& game_id, const std::string& exe, const std::string& disc);
    void check_packages();
    void collect(const ModPackage& pkg);
    std::vector<const ModOverlay*> kept_overlays(const ModPackage& pkg, const ModSelection& sel) const;
    void prefetch_overlay_files(const std::vector<const ModPackage*>& order);
    void collect_overlays(const ModPackage& pkg, const ModSelection& sel,
                          std::map<std::pair<std::string, std::string>, MediaBuffer>& cache);
    std::map<const ModOverlay*, OverlayRead> prefetched;
    void collect_resources(const ModPackage& pkg, const ModSelection& sel,
                           std::map<std::pair<std::string, std::string>, MediaBuffer>& cache);
};

void Resolver::select_packages(const std::string& game_id, const std::string& exe, const std::string& disc)
{
    for (const auto& [id, versions] : mgr.catalog) {
        (void)versions;
        const auto eff = effective.find(id);
        const ModPackage* pkg = find_selected(mgr.catalog, id, eff == effective.end() ? none : eff->second);
        if (pkg == nullptr) {
            if (eff != effective.end()) add("selected package/version is not installed: " + id);
            continue;
        }
        if (!has_enabled_feature(*pkg, selection_of(id))) continue;
        bool matched = false;
        for (const ModTarget& t : pkg->targets)
            if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
                (t.disc_sha256.empty() || t.disc_sha256 == disc)) {
                matched = true;
                break;
            }
        if (matched) active[id] = pkg;
        else add("package does not target this game/image: " + id);
    }
}

void Resolver::check_packages()
{
    for (const auto& [id, pkg] : active) {
        for (const ModRequirement& dep : pkg->dependencies) {
            const auto it = active.find(dep.id);
            if (it == active.end()) add(id + " requires enabled package " + dep.id);
            else if (!version_satisfies(it->second->version, dep.version))
                add(id + " requires " + dep.id + " " + dep.version);
        }
        for (const std::string& other : pkg->conflicts)
            if (active.count(other) != 0) add(id + " conflicts with " + other);
        const ModSelection& sel = selection_of(id);
        std::string failing_feature, message;
        if (!package_constraints_satisfied(*pkg, sel, &failing_feature, &message))
            add(id + "/" + failing_feature + ": " + message);
        if (effective.count(id) != 0) {
            for (const ModOption& opt : pkg->options) {
                const ModFeature* f = find_feature(*pkg, opt.feature);
                if (f == nullptr) continue;
                const std::map<std::string, std::string>* values = nullptr;
                if (f->legacy) {
                    values = &sel.values;
                } else {
                    const auto fs_it = sel.features.find(f->id);
                    if (fs_it != sel.features.end()) values = &fs_it->second.values;
                }
                if (values == nullptr) continue;
                const auto v = values->find(opt.id);
                if (v == values->end()) continue;
                // A value of a feature that is off is still refused when it holds a
                // control byte: it would reach the canonical text once switched on.
                const bool on = feature_on(*pkg, sel, f->id);
                if ((on && !valid_option_value(opt, v->second)) || has_control_byte(v->second))
                    add(id + "/" + f->id + ": invalid value for " + opt.id);
            }
        }
        if (pkg->resolver.rfind("builtin:", 0) == 0) {
            const std::string name = pkg->resolver.substr(8);
            if (mod_builtin_resolver(name) == nullptr) add(id + ": built-in resolver is unavailable: " + name);
        }
    }
}

// The overlays of a package that take part, in their order.
std::vector<const ModOverlay*> Resolver::kept_overlays(const ModPackage& pkg, const ModSelection& sel) const
{
    const bool skip_resource_overlays = preview && !pkg.prepare.empty();
    std::vector<const ModOverlay*> kept;
    for (const ModOverlay& o : pkg.overlays) {
        if (skip_resource_overlays && !o.resource.empty()) continue;
        if (!feature_on(pkg, sel, o.feature) || !conditions_match(pkg, sel, o.feature, o.conditions)) continue;
        if (o.has_when_feature) {
            bool state = false;
            const auto other = active.find(o.when_feature_package);
            if (other != active.end() && find_feature(*other->second, o.when_feature_feature) != nullptr)
                state = feature_on(*other->second, selection_of(o.when_feature_package), o.when_feature_feature);
            if (state != o.when_feature_enabled) continue;
        }
        kept.push_back(&o);
    }
    sort_by_order(kept);
    return kept;
}

void Resolver::prefetch_overlay_files(const std::vector<const ModPackage*>& order)
{
    struct Job {
        const ModPackage* pkg;
        const ModOverlay* overlay;
        OverlayRead result;
    };
    std::vector<Job> jobs;
    for (const ModPackage* pkg : order)
        for (const ModOverlay* o : kept_overlays(*pkg, selection_of(pkg->id)))
            if (o->resource.empty()) jobs.push_back({pkg, o, {}});
    if (jobs.size() < 2) return;   // nothing to overlap; collected in place
    std::atomic<size_t> next{0};
    auto work = [&jobs, &next] {
        for (size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1))
            jobs[i].result = read_overlay_file(*jobs[i].pkg, *jobs[i].overlay);
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>({jobs.size(), hw, kOverlayReadThreads});
    std::vector<std::thread> pool;
    for (size_t k = 1; k < threads; k++) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;   // fewer threads; this one reads the rest
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    for (Job& j : jobs) prefetched.emplace(j.overlay, std::move(j.result));
}

void Resolver::collect_overlays(const ModPackage& pkg, const ModSelection& sel,
                                std::map<std::pair<std::string, std::string>, MediaBuffer>& cache)
{
    for (const ModOverlay* o : kept_overlays(pkg, sel)) {
        const std::string pf = pkg.id + "/" + o->feature;
        std::vector<uint8_t> bytes;
        std::string error, sha256;
        if (o->resource.empty()) {
            const auto pre = prefetched.find(o);
            OverlayRead rd = pre != prefetched.end() ? std::move(pre->second) : read_overlay_file(pkg, *o);
            if (pre != prefetched.end()) prefetched.erase(pre);
            if (rd.kind == OverlayRead::Kind::outside) {
                add(pf + ": overlay file is outside its package");
                continue;
            }
            if (rd.kind == OverlayRead::Kind::failed) {
                add(pf + ": " + rd.error);
                continue;
            }
            bytes = std::move(rd.bytes);
            sha256 = std::move(rd.sha256);
        } else {
            const ModResource* r = find_resource(pkg, o->feature, o->resource);
            MediaBuffer data;
            bool limit_hit = false;
            if (r != nullptr && !r->sha256.empty()) data = media(pkg, sel, *r, cache, error, limit_hit);
            if (limit_hit) {
                add(pf + ": " + r->id + ": " + error);
                continue;
            }
            const uint64_t off = static_cast<uint64_t>(o->resource_offset), size = static_cast<uint64_t>(o->size);
            if (data == nullptr || o->resource_offset < 0 || o->size < 0 || off > data->size() ||
                size > data->size() - off) {
                add(pf + ": " + (error.empty() ? std::string("overlay resource is unavailable or out of bounds") : error));
                continue;
            }
            bytes.assign(data->begin() + static_cast<ptrdiff_t>(off), data->begin() + static_cast<ptrdiff_t>(off + size));
            if (bytes.size() == static_cast<uint64_t>(o->size)) sha256 = fingerprint_text(bytes.data(), bytes.size());
        }
        if (bytes.size() != static_cast<uint64_t>(o->size) || sha256 != o->sha256) {
            add(pf + ": overlay payload changed after installation");
            continue;
        }
        ModResolution::Overlay out;
        out.target = o->target;
        out.offset = static_cast<uint64_t>(o->offset);
        out.bytes = std::move(bytes);
        out.payload_sha256 = o->sha256;
        out.expected_sha256 = o->expected_sha256;
        out.package_id = pkg.id;
        out.feature_id = o->feature;
        plan.overlays.push_back(std::move(out));
    }
}

void Resolver::collect_resources(const ModPackage& pkg, const ModSelection& sel,
                                 std::map<std::pair<std::string, std::string>, MediaBuffer>& cache)
{
    if (preview && !pkg.prepare.empty()) return;
    for (const ModResource& r : pkg.resources) {
        if (r.input_only || !feature_on(pkg, sel, r.feature)) continue;
        const std::string pf = pkg.id + "/" + r.feature;
        const fs::path path =
            effective_resource_path(pkg, sel, r.feature, r.id, mgr.generated_resource_default(pkg.id, r.feature, r.id));
        if (path.empty()) {
            if (r.required) add(pf + ": required resource not selected: " + r.id);
            continue;
        }
        if (has_control_byte(utf8(path))) {
            add(pf + ": " + r.id + ": resource path contains control characters");
            continue;
        }
        ModResolution::Resource rec;
        rec.package_id = pkg.id;
        rec.feature_id = r.feature;
        rec.resource_id = r.id;
        rec.path = path;
        rec.format = r.format;
        rec.sha256 = r.sha256;
        if (!r.sha256.empty()) {
            std::string error;
            bool limit_hit = false;
            rec.data = media(pkg, sel, r, cache, error, limit_hit);
            if (rec.data == nullptr) {
                add(pf + ": " + r.id + ": " + error);
                continue;
            }
        } else if (isolating && !preview && r.format == "file") {
            std::string error;
            if (!hash_file(rec, error)) {
                add(pf + ": " + r.id + ": " + error);
                continue;
            }
        }
        plan.resources.push_back(std::move(rec));
    }
}

void Resolver::collect(const ModPackage& pkg)
{
    const ModSelection& sel = selection_of(pkg.id);
    std::map<std::pair<std::string, std::string>, MediaBuffer> cache;

    // Writes: a declarative package's derived discs and patches, or its built-in resolver.
    if (pkg.resolver == "declarative") {
        const bool legacy_on = !pkg.features.empty() && pkg.features.front().legacy && sel.enabled;
        for (const ModDerivedDisc& d : pkg.derived_discs) {
            if (!legacy_on || !conditions_match(pkg, sel, "legacy", d.conditions)) continue;
            ModResolution::DerivedDisc out;
            out.kind = d.kind;
            out.patch_path = d.patch;
            out.patch_sha256 = d.patch_sha256;
            out.output_size = static_cast<uint64_t>(d.output_size);
            out.output_sha256 = d.output_sha256;
            out.package_id = pkg.id;
            plan.derived_discs.push_back(std::move(out));
        }
        declarative_writes(pkg, sel, plan.writes, plan.errors);
    } else if (const ModBuiltinResolver* r = mod_builtin_resolver(pkg.resolver.substr(8))) {
        const ModBuiltinResolverContext ctx{&active, &effective};
        if (!(*r)(pkg, sel, ctx, plan.writes, plan.errors) && plan.errors.empty())
            add(pkg.id + ": built-in resolver failed");
    }

    collect_overlays(pkg, sel, cache);

    std::vector<const ModPlugin*> plugins;
    for (const ModPlugin& p : pkg.plugins)
        if (feature_on(pkg, sel, p.feature) && conditions_match(pkg, sel, p.feature, p.conditions)) plugins.push_back(&p);
    sort_by_order(plugins);
    for (const ModPlugin* p : plugins) {
        if (!mod_plugin_registered(p->id)) {
            add(pkg.id + "/" + p->feature + ": trusted plugin is unavailable: " + p->id);
            continue;
        }
        plan.plugins.push_back({p->id, pkg.id, p->feature, p->local_view, p->input, p->host_output, p->host_only});
    }

    collect_resources(pkg, sel, cache);
}

}  // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool preview) const
{
    ModResolution plan;
    Resolver r{*this, plan, preview, false, {}, {}, {}, 0, {}};
    r.effective = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    r.select_packages(game_id, exe_sha256, disc_sha256);
    r.check_packages();
    std::vector<const ModPackage*> order;
    order_packages_by_dependency(r.active, order, plan.errors);
    if (!plan.errors.empty()) return plan;

    for (const ModPackage* pkg : order) r.isolating = r.isolating || pkg->save_compatibility == "isolated";
    r.prefetch_overlay_files(order);
    for (const ModPackage* pkg : order) {
        plan.packages.push_back(std::make_shared<const ModPackage>(*pkg));
        r.collect(*pkg);
    }

    if (plan.derived_discs.size() > 1) {
        std::string ids;
        for (const ModResolution::DerivedDisc& d : plan.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
        plan.errors.push_back("more than one derived-disc provider is active: " + ids);
    }
    check_contribution_ownership(plan);

    if (!plan.errors.empty()) {
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
        return plan;
    }
    plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, r.effective, plan.writes, plan.overlays,
                                                             plan.derived_discs, plan.plugins, plan.resources,
                                                             disc_sha256));
    plan.selections = r.effective;
    plan.ok = true;
    return plan;
}

}  // namespace VandroselV4
