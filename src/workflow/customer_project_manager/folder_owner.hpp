#pragma once
// Who made a repository's working-copy folder, which decides what the clone
// set-up may do with a folder that holds an unfinished clone (a ".git" with a
// remote "origin" and no commit, as a clone killed midway leaves it, or a
// checkout that git did not finish) and with what a kill left beside it:
//
// | owner    | folders                                        | unfinished clone          | hidden siblings      |
// |----------|------------------------------------------------|---------------------------|----------------------|
// | Worker   | <workdir>/<short name> of a task's repository, | removed and cloned again  | a kill's leftovers   |
// |          | which the worker clones into itself            |                           | removed, logged      |
// | Operator | the work folder's own clone, --project-path    | the task is refused; the  | never removed        |
// |          | checkouts, the paths of mock runs              | folder is left as it is   |                      |
namespace rirorer::workflow::customer_project_manager {

enum class FolderOwner { Worker, Operator };

}  // namespace rirorer::workflow::customer_project_manager
