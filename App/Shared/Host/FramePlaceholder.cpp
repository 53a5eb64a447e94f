// Stands in until the module's first source lands.
namespace LQBatchRename {}
