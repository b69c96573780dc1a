#pragma once
// Who made a repository's working-copy folder, which decides what the clone
// set-up may do with a folder that holds an unfinished clone (a ".git" with a
// remote "origin" and no commit, as a clone killed midway leaves it, or a
// checkout that git did not finish):
//
// | owner    | folders                                        | unfinished clone          |
// |----------|------------------------------------------------|---------------------------|
// | Worker   | <workdir>/<short name> of a task's repository, | removed and cloned again  |
// |          | which the worker clones into itself            |                           |
// | Operator | the work folder's own clone, --project-path    | the task is refused; the  |
// |          | checkouts, the paths of mock runs              | folder is left as it is   |
namespace rirorer::workflow::customer_project_manager {

enum class FolderOwner { Worker, Operator };

}  // namespace rirorer::workflow::customer_project_manager
