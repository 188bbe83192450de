#pragma once
// The move of a compress menu entry: once its archive is there, after one question, the source
// goes as far as the archive holds it, only files whose present bytes it holds, never what
// changed or came later.
#include "ops/compression_command.h"
#include "ops/compression_owner.h"
#include "ops/source_snapshot.h"
#include "platform/library.h"

// module: the archiver library that wrote the archive, which tells what it holds; snapshot:
// the source as it was before the archiver started.
void MoveAfterCompression(CCompressionOwner& owner, platform::ModuleHandle module,
                          const CompressionCommand& command, CSourceSnapshot& snapshot);
