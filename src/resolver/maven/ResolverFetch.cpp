// The downloads a resolution asks for: POMs (each module of its next repository, round by
// round), version listings of every Maven repository, snapshot metadata; and artifact URLs.
#include <algorithm>

#include "platform/AtomicFile.hpp"
#include "resolver/maven/ResolverState.hpp"
#include "resolver/maven/Version.hpp"

namespace vorn::resolver::maven::graph {
namespace {

// The suffix is matched in upper case and something must stand before it: 1.0-SNAPSHOT passes,
// while 1.0-snapshot and a bare -SNAPSHOT do not. Version::isSnapshot is wider, as it finds the
// word in any case and at any place.
bool isSnapshotFolder(const std::string& version) {
  const std::string suffix = "-SNAPSHOT";
  return version.size() > suffix.size() &&
         version.compare(version.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::optional<Authentication> Resolver::authOf(size_t repo) const {
  return std::visit([](const auto& r) { return r.authentication; }, repos_[repo]);
}

// POMs: each round asks every pending module of its next repository at once.
void Resolver::fetchPoms() {
  std::vector<std::string> pending(wantedPoms_.begin(), wantedPoms_.end());
  while (!pending.empty()) {
    // Has to run before the URLs are built: it fills e.snapshot for the repository each module
    // tries in this round.
    fetchSnapshotMetadata(pending);
    std::vector<FetchRequest> requests;
    std::vector<std::string> keys;
    for (const auto& key : pending) {
      PomEntry& e = poms_[key];
      // Every repository has had its turn, or there are none; e.errors holds what each one
      // answered.
      if (e.nextRepo >= repos_.size()) {
        e.state = PomEntry::State::Missing;
        continue;
      }
      auto [module, version] = splitCoordinates(key);
      FetchRequest r;
      r.url = descriptorUrl(repos_[e.nextRepo], module, version);
      // A snapshot is set only while the next repository is a Maven one and is dropped when the
      // module moves on, so std::get holds here.
      if (e.snapshot) {
        r.url = artifactUrl(std::get<MavenRepository>(repos_[e.nextRepo]), module, version, "",
                            "pom", snapshotFileVersion(*e.snapshot, version, "pom", ""));
      }
      r.options.changing = Version(version).isSnapshot();
      r.options.authentication = authOf(e.nextRepo);
      requests.push_back(std::move(r));
      // Kept in step with requests: modules that just went Missing are in neither, so results[i]
      // belongs to keys[i].
      keys.push_back(key);
    }
    if (requests.empty()) break;
    std::vector<FetchResult> results = fetch_(requests);
    std::vector<std::string> next;
    for (size_t i = 0; i < keys.size(); ++i) {
      PomEntry& e = poms_[keys[i]];
      // Advanced before the outcome is known, so a failure below goes on to the next repository;
      // repo keeps the index of the one that answered.
      size_t repo = e.nextRepo++;
      if (const auto* f = results[i].failure()) {
        e.errors.push_back(f->error);
        // These file names belong to the repository just tried. Left in place, they would stop
        // fetchSnapshotMetadata from asking the next one.
        e.snapshot.reset();
        next.push_back(keys[i]);
        continue;
      }
      // A descriptor that cannot be read or parsed counts as a failure of this repository, and the
      // next one is tried.
      try {
        std::string text = platform::readFile(results[i].success()->value);
        if (std::holds_alternative<IvyRepository>(repos_[repo])) {
          e.ivy = parseIvyModule(text);
        } else {
          e.pom = parsePom(text);
        }
        // Set after parsing, so a Found entry holds a parsed descriptor and repoIndex names its
        // source.
        e.state = PomEntry::State::Found;
        e.repoIndex = repo;
      } catch (const Error& err) {
        e.errors.push_back(requests[i].url + ": " + err.message().value_or(""));
        e.snapshot.reset();
        next.push_back(keys[i]);
      }
    }
    // The loop ends because each module carried over has used up one repository. With two
    // repositories that both fail, the third round marks it Missing.
    pending = std::move(next);
  }
  wantedPoms_.clear();
}

// Version listings: every Maven repository at once, merged.
void Resolver::fetchListings() {
  if (wantedListings_.empty()) return;
  std::vector<FetchRequest> requests;
  // Ties each request to its module and repository, since Ivy repositories are skipped. Two
  // modules over Maven, Ivy, Maven give four requests with repository indexes 0, 2, 0, 2.
  std::vector<std::pair<Module, size_t>> who;
  for (const auto& m : wantedListings_) {
    for (size_t i = 0; i < repos_.size(); ++i) {
      if (!std::holds_alternative<MavenRepository>(repos_[i])) continue;
      FetchRequest r;
      r.url = metadataUrl(std::get<MavenRepository>(repos_[i]), m);
      r.options.changing = true;
      r.options.optional = true;
      r.options.authentication = authOf(i);
      requests.push_back(std::move(r));
      who.emplace_back(m, i);
    }
  }
  std::vector<FetchResult> results =
      requests.empty() ? std::vector<FetchResult>{} : fetch_(requests);
  // Set for modules without a single request or answer too, so that "asked, nothing found" differs
  // from "not asked yet".
  for (const auto& m : wantedListings_) listings_[m].fetched = true;
  for (size_t i = 0; i < who.size(); ++i) {
    Listing& l = listings_[who[i].first];
    const auto& repo = std::get<MavenRepository>(repos_[who[i].second]);
    if (const auto* f = results[i].failure()) {
      // A local repository without metadata is listed from its folders.
      auto listed = listLocalVersions(repo, who[i].first);
      if (listed) {
        l.versions.insert(l.versions.end(), listed->begin(), listed->end());
      } else {
        l.errors.push_back(f->error);
      }
      continue;
    }
    try {
      MavenMetadata md = parseMavenMetadata(platform::readFile(results[i].success()->value));
      // Lists are appended as they come: a version held by two repositories appears twice, and the
      // whole is not sorted.
      l.versions.insert(l.versions.end(), md.versions.begin(), md.versions.end());
      // The first repository that names a release or latest decides; later ones only fill a gap.
      if (!l.release) l.release = md.release;
      if (!l.latest) l.latest = md.latest;
    } catch (const Error& err) {
      l.errors.push_back(requests[i].url + ": " + err.message().value_or(""));
    }
  }
  wantedListings_.clear();
}

void Resolver::fetchPending() {
  fetchPoms();
  fetchListings();
}

// Prepares one round of fetchPoms. Keys whose next repository is not Maven, or whose version lacks
// the suffix, keep an empty optional and use the plain descriptor URL.
void Resolver::fetchSnapshotMetadata(const std::vector<std::string>& keys) {
  std::vector<FetchRequest> requests;
  std::vector<std::string> who;
  for (const auto& key : keys) {
    PomEntry& e = poms_[key];
    if (e.nextRepo >= repos_.size() || e.snapshot) continue;
    const auto* repo = std::get_if<MavenRepository>(&repos_[e.nextRepo]);
    auto [module, version] = splitCoordinates(key);
    if (!repo || !isSnapshotFolder(version)) continue;
    FetchRequest r;
    r.url = snapshotMetadataUrl(*repo, module, version);
    r.options.changing = true;
    r.options.optional = true;
    r.options.authentication = repo->authentication;
    requests.push_back(std::move(r));
    who.push_back(key);
  }
  if (requests.empty()) return;
  std::vector<FetchResult> results = fetch_(requests);
  for (size_t i = 0; i < who.size(); ++i) {
    PomEntry& e = poms_[who[i]];
    // Filled before the answer is looked at: after a failed download or a parse error the empty
    // value still marks the metadata as asked.
    e.snapshot.emplace();
    if (const auto* ok = results[i].success()) {
      try {
        *e.snapshot =
            parseSnapshotVersions(platform::readFile(ok->value), splitCoordinates(who[i]).second);
      } catch (const Error&) {
        // Unreadable metadata: the plain "-SNAPSHOT" file names are tried.
      }
    }
  }
}

// Needs the project's own descriptor in poms_, since at() throws otherwise. A relocation or a
// "pom" type yields nothing, an Ivy module one artifact per matching publication, a Maven module
// exactly one.
std::vector<Artifact> Resolver::artifactsOf(const Node& n, const Project& p) const {
  std::vector<Artifact> out;
  if (p.relocation) return out;
  const PomEntry& e = poms_.at(coordinates(p.module, p.version));
  // Artifacts come from the repository that gave the descriptor, with its credentials.
  const Repository& repo = repos_[e.repoIndex];
  if (p.ivy) {
    for (const auto& pub : p.publications) {
      if (pub.type != "jar" && pub.type != "bundle") continue;
      // A publication without configurations belongs to all of them, as does "*". Otherwise one
      // shared name is enough: {runtime} matches a project using {default, runtime}.
      bool inConf = pub.confs.empty() ||
                    std::any_of(pub.confs.begin(), pub.confs.end(), [&](const std::string& c) {
                      return c == "*" ||
                             std::find(p.ivyConfigurations.begin(), p.ivyConfigurations.end(), c) !=
                                 p.ivyConfigurations.end();
                    });
      if (!inConf) continue;
      Artifact a{p.module, p.version, pub.classifier, pub.ext, "", false, authOf(e.repoIndex)};
      a.url = ivyArtifactUrl(std::get<IvyRepository>(repo), p.module, p.version, pub);
      out.push_back(std::move(a));
    }
    return out;
  }
  if (n.type == "pom") return out;
  Artifact a{p.module, p.version, n.classifier, "jar", "", false, authOf(e.repoIndex)};
  static const std::set<std::string> kJarTypes = {
      "jar", "bundle", "test-jar", "maven-plugin", "ejb", "eclipse-plugin", "orbit", "hk2-jar"};
  // Types in the set are packed as jars and keep that extension, so "test-jar" stays jar; for the
  // others the type is the extension, so "war" gives war.
  if (!kJarTypes.count(n.type)) a.extension = n.type;
  // A pom-packaged module may still ship a jar; its absence is fine.
  a.optional = p.packaging == "pom" && n.type == "jar" && n.classifier.empty();
  // e.snapshot still describes the repository at repoIndex, because it is reset on failures alone.
  // The lookup is by extension and classifier, so the jar may have another file name than the POM.
  std::string fileVersion =
      e.snapshot ? snapshotFileVersion(*e.snapshot, p.version, a.extension, a.classifier) : "";
  a.url = artifactUrl(std::get<MavenRepository>(repo), p.module, p.version, a.classifier,
                      a.extension, fileVersion);
  out.push_back(std::move(a));
  return out;
}

}  // namespace vorn::resolver::maven::graph
