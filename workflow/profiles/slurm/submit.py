#!/usr/bin/env python3
"""Submits one Snakemake job script with sbatch and prints the SLURM job id.

    submit.py JOBSCRIPT

The job's name is its rule and wildcards; it asks for the rule's threads (--cpus-per-task),
mem_mb (--mem) and runtime in minutes (--time). The resources slurm_account and
slurm_partition, when set, give -A and -p; otherwise sbatch takes SBATCH_ACCOUNT and
SBATCH_PARTITION from the environment, or the cluster's defaults. slurm_extra adds options
of its own. Its log goes to .snakemake/slurm_logs/RULE/NAME-JOBID.log.
"""

import json
import os
import re
import shlex
import subprocess
import sys

PROPERTIES = "# properties = "


def properties(jobscript):
    """The job's properties, which Snakemake writes into the job script as one JSON line."""
    with open(jobscript, encoding="utf-8") as f:
        for line in f:
            if line.startswith(PROPERTIES):
                return json.loads(line[len(PROPERTIES):])
    raise SystemExit("submit.py: %s: no job properties" % jobscript)


def job_name(job):
    """The rule and the values of its wildcards, in characters safe in a file name."""
    parts = [job.get("rule", "job")] + [str(v) for v in job.get("wildcards", {}).values()]
    return re.sub(r"[^A-Za-z0-9_.+-]", "_", ".".join(parts))[:200]


def sbatch_command(job, jobscript):
    resources = job.get("resources", {})
    name = job_name(job)
    logs = os.path.join(".snakemake", "slurm_logs", re.sub(r"[^A-Za-z0-9_.-]", "_",
                                                          job.get("rule", "job")))
    os.makedirs(logs, exist_ok=True)
    cmd = ["sbatch", "--parsable", "--job-name", name,
           "--output", os.path.join(logs, name + "-%j.log"),
           "--cpus-per-task", str(int(job.get("threads", 1)))]
    if resources.get("mem_mb"):
        cmd += ["--mem", "%dM" % int(resources["mem_mb"])]
    if resources.get("runtime"):
        cmd += ["--time", str(int(resources["runtime"]))]
    for key, option in (("slurm_account", "--account"), ("slurm_partition", "--partition")):
        if resources.get(key):
            cmd += [option, str(resources[key])]
    if resources.get("slurm_extra"):
        cmd += shlex.split(str(resources["slurm_extra"]))
    return cmd + [jobscript]


def main(argv):
    if len(argv) != 2:
        raise SystemExit("usage: submit.py JOBSCRIPT")
    jobscript = argv[1]
    cmd = sbatch_command(properties(jobscript), jobscript)
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("submit.py: %s failed: %s" % (" ".join(map(shlex.quote, cmd)),
                                                      done.stderr.strip()))
    # --parsable prints JOBID or JOBID;CLUSTER
    print(done.stdout.strip().split(";")[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
