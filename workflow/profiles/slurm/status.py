#!/usr/bin/env python3
"""Tells Snakemake the state of one SLURM job: prints running, success or failed.

    status.py JOBID

Asks `scontrol show job`, which needs no accounting database and knows a finished job for
the cluster's MinJobAge (300 s by default); a job it no longer knows is looked up with sacct.
A job neither knows is reported failed, with the reason on standard error.
"""

import re
import subprocess
import sys

RUNNING = frozenset(("PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED",
                     "REQUEUE_HOLD", "REQUEUE_FED", "RESIZING", "SIGNALING", "STAGE_OUT",
                     "STOPPED", "RESV_DEL_HOLD", "SPECIAL_EXIT"))


def state_of(jobid):
    """The job's state, or None when neither scontrol nor sacct knows it."""
    done = subprocess.run(["scontrol", "show", "job", "-o", jobid], capture_output=True, text=True)
    m = re.search(r"\bJobState=(\S+)", done.stdout) if done.returncode == 0 else None
    if m:
        return m.group(1)
    done = subprocess.run(["sacct", "-n", "-X", "-P", "-o", "State", "-j", jobid],
                          capture_output=True, text=True)
    words = done.stdout.split() if done.returncode == 0 else []
    return words[0] if words else None  # "CANCELLED by 0" is CANCELLED


def main(argv):
    if len(argv) != 2 or not re.fullmatch(r"\d+(_\d+)?", argv[1]):
        raise SystemExit("usage: status.py JOBID")
    state = state_of(argv[1])
    if state is None:
        print("status.py: job %s is known to neither scontrol nor sacct" % argv[1],
              file=sys.stderr)
        print("failed")
    elif state == "COMPLETED":
        print("success")
    else:
        print("running" if state in RUNNING else "failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
