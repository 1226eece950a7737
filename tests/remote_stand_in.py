"""What the tests of the cluster scripts share: a stand-in for ssh and a
listing of a folder, to see that a run created nothing it should not."""
import os

# ssh as a remote machine's side sees it: options, the host, an optional --,
# then the words of the command joined by spaces for the login shell. It
# runs the command here, in the working directory it was started in, with
# what sshd gives every login (GNU parallel's remote side starts its jobs
# with $SHELL, which a test runner started with an empty environment lacks).
FAKE_SSH = """import os, pwd, sys
login = pwd.getpwuid(os.getuid())
os.environ["SHELL"] = "/bin/sh"
os.environ.setdefault("HOME", login.pw_dir)
os.environ.setdefault("USER", login.pw_name)
args = sys.argv[1:]
while args and args[0].startswith("-") and args[0] != "--":
    opt = args.pop(0)
    if opt in ("-l", "-p", "-o", "-i", "-F", "-S", "-J"):
        args.pop(0)
args.pop(0)
if args and args[0] == "--":
    args.pop(0)
os.execv("/bin/sh", ["sh", "-c", " ".join(args)])
"""


def files_under(top):
    return sorted(os.path.relpath(os.path.join(root, f), top)
                  for root, dirs, files in os.walk(top) for f in files + dirs)
