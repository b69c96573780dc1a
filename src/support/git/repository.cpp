/*
 * Carries out the repository steps through libgit2's C interface, sharing one owned repository
 * handle between them. Opening first settles which folder may be the work tree; later steps turn
 * hexadecimal ids or reference names into libgit2 objects and act on those. Return codes go
 * through check, and returned objects go into owning handles, so an exception part-way still
 * releases them.
 */
#include "support/git/repository.hpp"

#include <filesystem>

namespace rirorer::git {

namespace {

// The id must be full length: libgit2 parses it digit by digit, so an abbreviation such as
// "abc1234" fails instead of being searched for as a prefix.
git_oid parse_oid(const std::string& id) {
  git_oid oid;
  check(git_oid_fromstr(&oid, id.c_str()), "git_oid_fromstr");
  return oid;
}

// Asking for the commit type makes the id of a tree, blob or tag fail here. The result stays a
// generic object because checkout and reset take that type.
ObjectHandle lookup_object(git_repository* repo, const std::string& id) {
  const git_oid oid = parse_oid(id);
  git_object* object = nullptr;
  check(git_object_lookup(&object, repo, &oid, GIT_OBJECT_COMMIT), "git_object_lookup");
  return ObjectHandle(object);
}

// The folder with its links resolved and without a trailing '/'.
std::filesystem::path resolved_folder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A trailing '/' would leave an empty last path component and make equal folders compare
  // unequal. With an error code passed, a filesystem error yields an empty path instead of an
  // exception.
  std::error_code ignored;
  return std::filesystem::weakly_canonical(folder, ignored);
}

}  // namespace

Repository Repository::open(const std::string& path) {
  ensure_libgit2();
  git_repository* repo = nullptr;
  check(git_repository_open_ext(&repo, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr), "git_repository_open");
  // Owned from here on, so the refusal below also closes the repository.
  RepositoryHandle handle(repo);
  const char* configured = git_repository_workdir(repo);
  // A bare repository has no work tree, so there is nothing to compare.
  if (!configured) return Repository(std::move(handle));
  // The work tree is the folder opened (or the one holding the .git folder
  // opened), never the one the repository's own configuration names.
  const std::filesystem::path opened = resolved_folder(path);
  // Opening "/src/app/.git" matches the repository's own path, so the work folder is its parent
  // "/src/app"; opening "/src/app" does not match and stands for itself.
  const std::filesystem::path work_folder = opened == resolved_folder(git_repository_path(repo)) ? opened.parent_path() : opened;
  const std::filesystem::path named = resolved_folder(configured);
  if (named != work_folder)
    throw Libgit2Error(GIT_EINVALID, "The repository of " + work_folder.string() + " names " + named.string() +
                                         " as its work tree (core.worktree); a work tree other than its own "
                                         "folder is refused");
  return Repository(std::move(handle));
}

std::string Repository::workdir() const {
  const char* dir = git_repository_workdir(get());
  if (!dir) throw Libgit2Error(GIT_EBAREREPO, "the repository has no work tree");
  return dir;
}

// libgit2 answers 1, 0 or a negative error code, so the code is checked before it is read as yes
// or no.
bool Repository::head_unborn() const {
  const int rc = git_repository_head_unborn(get());
  check(rc, "git_repository_head_unborn");
  return rc == 1;
}

// Looks up HEAD itself without following it, so a branch with no commit yet still gives its name.
// A detached HEAD is a direct reference and gives "HEAD".
std::string Repository::head_name() const {
  git_reference* head = nullptr;
  check(git_reference_lookup(&head, get(), "HEAD"), "git_reference_lookup");
  ReferenceHandle owned(head);
  if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) return git_reference_symbolic_target(head);
  return git_reference_name(head);
}

// Unlike head_name, this follows HEAD to a commit and therefore fails on an unborn branch.
CommitHandle Repository::head_commit() const {
  git_reference* head = nullptr;
  check(git_repository_head(&head, get()), "git_repository_head");
  ReferenceHandle owned(head);
  git_object* peeled = nullptr;
  check(git_reference_peel(&peeled, head, GIT_OBJECT_COMMIT), "git_reference_peel");
  // The cast holds because the peel asked for a commit.
  return CommitHandle(reinterpret_cast<git_commit*>(peeled));
}

CommitHandle Repository::lookup_commit(const std::string& id) const {
  const git_oid oid = parse_oid(id);
  git_commit* commit = nullptr;
  check(git_commit_lookup(&commit, get(), &oid), "git_commit_lookup");
  return CommitHandle(commit);
}

std::optional<std::string> Repository::reference_commit(const std::string& name) const {
  git_reference* ref = nullptr;
  const int rc = git_reference_lookup(&ref, get(), name.c_str());
  // Only a missing reference counts as absent; other failures, such as a malformed name, still
  // throw.
  if (rc == GIT_ENOTFOUND) return std::nullopt;
  check(rc, "git_reference_lookup");
  ReferenceHandle owned(ref);
  git_object* peeled = nullptr;
  // Peeling turns an annotated tag into the commit it marks, so the id returned is not the tag
  // object's.
  check(git_reference_peel(&peeled, ref, GIT_OBJECT_COMMIT), "git_reference_peel");
  ObjectHandle object(peeled);
  return oid_text(*git_object_id(peeled));
}

std::vector<std::string> Repository::reference_names(const std::string& prefix) const {
  git_strarray names{};
  check(git_reference_list(&names, get()), "git_reference_list");
  std::vector<std::string> found;
  for (std::size_t i = 0; i < names.count; ++i) {
    std::string name = names.strings[i];
    if (name.starts_with(prefix)) found.push_back(std::move(name));
  }
  // The list belongs to libgit2, so the names are copied out before it is released.
  git_strarray_dispose(&names);
  return found;
}

void Repository::create_branch(const std::string& name, const std::string& commit_id) const {
  const CommitHandle commit = lookup_commit(commit_id);
  git_reference* branch = nullptr;
  // The 0 means no forcing, which is what makes an existing branch an error.
  check(git_branch_create(&branch, get(), name.c_str(), commit.get(), 0), "git_branch_create");
  git_reference_free(branch);
}

// The name is used as given, so it needs its full "refs/..." form, while create_branch takes the
// short one.
void Repository::create_reference(const std::string& name, const std::string& commit_id) const {
  const git_oid oid = parse_oid(commit_id);
  git_reference* ref = nullptr;
  check(git_reference_create(&ref, get(), name.c_str(), &oid, 0, nullptr), "git_reference_create");
  git_reference_free(ref);
}

// libgit2 attaches HEAD to a branch, even one that does not exist yet, but detaches it at the
// commit for a tag.
void Repository::set_head(const std::string& reference_name) const {
  check(git_repository_set_head(get(), reference_name.c_str()), "git_repository_set_head");
}

void Repository::checkout_reference(const std::string& reference_name) const {
  const auto commit = reference_commit(reference_name);
  if (!commit) throw Libgit2Error(GIT_ENOTFOUND, "reference '" + reference_name + "' not found");
  const ObjectHandle target = lookup_object(get(), *commit);
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  // The files come before HEAD: safe checkout compares the work tree with the commit HEAD still
  // names, and a conflict throws with HEAD unmoved.
  check(git_checkout_tree(get(), target.get(), &options), "git_checkout_tree");
  set_head(reference_name);
}

void Repository::checkout_detached(const std::string& commit_id) const {
  const ObjectHandle target = lookup_object(get(), commit_id);
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  check(git_checkout_tree(get(), target.get(), &options), "git_checkout_tree");
  git_oid id;
  check(git_oid_fromstr(&id, commit_id.c_str()), "git_oid_fromstr");
  check(git_repository_set_head_detached(get(), &id), "git_repository_set_head_detached");
}

int Repository::state() const { return git_repository_state(get()); }

void Repository::reset_hard(const std::string& commit_id) const {
  const ObjectHandle target = lookup_object(get(), commit_id);
  check(git_reset(get(), target.get(), GIT_RESET_HARD, nullptr), "git_reset");
}

// libgit2 keeps one index per repository, so handles from repeated calls share the same entries.
IndexHandle Repository::index() const {
  git_index* index = nullptr;
  check(git_repository_index(&index, get()), "git_repository_index");
  return IndexHandle(index);
}

std::string Repository::remote_url(const std::string& remote_name) const {
  // Read from the configuration rather than through a remote lookup, whose
  // pattern matching leaks memory in this libgit2 version.
  git_config* raw_config = nullptr;
  check(git_repository_config_snapshot(&raw_config, get()), "git_repository_config_snapshot");
  const Handle<git_config, git_config_free> config(raw_config);
  const std::string key = "remote." + remote_name + ".url";
  Buffer url;
  const int rc = git_config_get_string_buf(&url.buf, config.get(), key.c_str());
  // Keeps the not-found code, so callers can tell a missing remote from a configuration that
  // cannot be read.
  if (rc == GIT_ENOTFOUND) throw Libgit2Error(rc, "remote '" + remote_name + "' does not exist");
  check(rc, "git_config_get_string_buf");
  return url.text();
}

}  // namespace rirorer::git
