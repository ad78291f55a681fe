// Installs the workspace's run-time routines: window, levels, search and edit.
#include "workspace/workspace.h"

namespace tav {

namespace {

// Check kOrderCheck of every workspace operator, in plain words.
constexpr const char* kDescriptorWords = "the workspace descriptor's offsets are out of order";
// Errors are recorded against the routine the program called, not the core that found the fault,
// so a fused pair needs a row of its own. With text_begin 10 and win_begin 8, JZ runs
// to_text_begin and to_text_end with who = op_JZ; both fail in checked() and record check 0 of
// op_JZ, and the rows of J and Z play no part. A new routine that reaches checked() under its own
// Rt needs a row here too. Qm is absent because it tests the order through window() and has its
// row in window.cpp.
constexpr CheckWords kWords[] = {
    {Rt::op_A, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_B, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_a, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_b, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_J, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_j, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_z, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Z, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_q, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Y, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_lt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_gt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_JZ, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Jj, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_jJ, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_qL, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Zlt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Jlt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_zlt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_gtlt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Jgt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Zgt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_E, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_F, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_U, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_V, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_M, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_f, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_e, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_I, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_D, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Q, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Ez, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_ED, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_FD, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Iz, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_Ilt, ws::kOrderCheck, kDescriptorWords},
    {Rt::op_QD, ws::kOrderCheck, kDescriptorWords},
};

}  // namespace

// Each part writes its handlers into the same table t, which the caller owns.
void install_workspace(HandlerTable& t) {
  ws::install_window(t);
  ws::install_levels(t);
  ws::install_search(t);
  ws::install_edit(t);
  // Adds to the rows already given: install_window has registered Qm's check by now.
  t.add_checks(kWords);
}

}  // namespace tav
