// Holds the module until its first views land.
namespace LQBatchRename {}
