// Stands in until the module's first tests land.
namespace LQBatchRename {}
