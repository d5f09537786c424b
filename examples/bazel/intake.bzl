"""The repository of the programs the test runs: the suite and vell, as files Bazel tracks.

`path` is the folder of a CMake build's programs (new_alarm_intake and vell). The vell is the
one in that folder, or the file that `--repo_env=INTAKE_VELL=PATH` names. Either way the file
is an input of the test: Bazel hashes its bytes, so a changed vell runs the test again, locally
and against a remote cache alike, and never shows a result cached for other bytes.
"""

def _absolute(ctx, path):
    """`path`, a relative one taken from the folder of the WORKSPACE file."""
    if path.startswith("/"):
        return ctx.path(path)
    return ctx.path(str(ctx.path(Label("//:WORKSPACE")).dirname) + "/" + path)

def _program(ctx, path, origin, hint):
    found = _absolute(ctx, path)
    if not found.exists:
        fail("%s: %s does not exist%s" % (origin, found, hint))
    return found

_BUILD_FIRST = " (build the programs first: cmake --preset linux-suite && cmake --build --preset linux-suite)"

def _intake_programs_impl(ctx):
    folder = str(_absolute(ctx, ctx.attr.path))
    ctx.symlink(_program(ctx, folder + "/new_alarm_intake", "path", _BUILD_FIRST), "new_alarm_intake")
    vell = ctx.os.environ.get("INTAKE_VELL", "")
    if vell:
        ctx.symlink(_program(ctx, vell, "INTAKE_VELL", ""), "vell")
    else:
        ctx.symlink(_program(ctx, folder + "/vell", "path", _BUILD_FIRST), "vell")
    ctx.file("WORKSPACE", "workspace(name = \"%s\")\n" % ctx.name)
    ctx.file("BUILD", """package(default_visibility = ["//visibility:public"])

exports_files(["new_alarm_intake", "vell"])
""")

intake_programs = repository_rule(
    implementation = _intake_programs_impl,
    attrs = {"path": attr.string(mandatory = True)},
    environ = ["INTAKE_VELL"],
    local = True,
)
