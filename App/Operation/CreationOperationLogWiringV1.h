#pragma once

namespace LQBatchRename {

// The application's side of the creation log channel: its lines go to the application log
// (Logger, subsystem "com.qm.lqbatchrename", category "CreationOperation") at the same levels.
namespace CreationOperationLogWiringV1 {

// Makes batch creation write through the application log. Idempotent; the composition calls it
// when it builds the runtime.
void install();

} // namespace CreationOperationLogWiringV1

} // namespace LQBatchRename
