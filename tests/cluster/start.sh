#!/usr/bin/env bash
# Starts a one-node SLURM cluster on localhost without systemd, for testing the workflow's
# cluster profile: munged, slurmctld and slurmd in the foreground of background processes,
# everything they write under DIR.
#
#   bash tests/cluster/start.sh DIR      then   export SLURM_CONF=DIR/slurm.conf
#   bash tests/cluster/stop.sh DIR       stops every daemon started here, by its pid
#
# Installs Debian's slurm-wlm and munge when missing (as root). The node offers
# CLUSTER_CPUS processors (default 4, never more than nproc) and CLUSTER_MEM_MB of memory
# (default 4096), on ports CLUSTER_PORT and CLUSTER_PORT + 1 (default 6817). There is no
# accounting database: job states come from `scontrol show job`, which keeps a finished job
# for MinJobAge seconds.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: start.sh DIR" >&2; exit 2; }
mkdir -p -- "$1"
dir="$(cd -- "$1" && pwd)"
[ ! -e "$dir/pids" ] || { echo "start.sh: $dir already holds a cluster (stop.sh first)" >&2; exit 1; }

need=()
command -v munged >/dev/null || need+=(munge)
{ command -v slurmctld && command -v slurmd && command -v sbatch; } >/dev/null || need+=(slurm-wlm)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  # The packages' service scripts find no systemd here and leave the daemons stopped.
  apt-get install -y -q "${need[@]}" >/dev/null
fi

cpus="${CLUSTER_CPUS:-4}"
[ "$cpus" -le "$(nproc)" ] || cpus="$(nproc)"
mem="${CLUSTER_MEM_MB:-4096}"
port="${CLUSTER_PORT:-6817}"
mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
chmod 700 "$dir/munge"

# A key of this cluster's own; munged refuses one that others may read.
head -c 1024 /dev/urandom > "$dir/munge/munge.key"
chmod 400 "$dir/munge/munge.key"

cat > "$dir/slurm.conf" <<EOF
ClusterName=burdensim-test
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=$((mem / cpus))
# Finished jobs stay visible to scontrol for an hour; the node accepts the CPUs and memory
# given here, fewer than the machine has.
MinJobAge=3600
SlurmdParameters=config_overrides
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=localhost CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF

export SLURM_CONF="$dir/slurm.conf"
started() { echo "$1 $2" >> "$dir/pids"; }
: > "$dir/pids"

munged --foreground --force --key-file "$dir/munge/munge.key" --socket "$dir/munge/munge.socket" \
  --pid-file "$dir/munge/munged.pid" --log-file "$dir/log/munged.log" \
  --seed-file "$dir/munge/munged.seed" </dev/null >"$dir/log/munged.out" 2>&1 &
started munged $!
for _ in $(seq 100); do [ -S "$dir/munge/munge.socket" ] && break; sleep 0.05; done
[ -S "$dir/munge/munge.socket" ] || { cat "$dir/log/munged.out" >&2; echo "start.sh: munged did not start" >&2; exit 1; }

slurmctld -D -i -f "$SLURM_CONF" </dev/null >"$dir/log/slurmctld.out" 2>&1 &
started slurmctld $!
slurmd -D -N localhost -f "$SLURM_CONF" </dev/null >"$dir/log/slurmd.out" 2>&1 &
started slurmd $!

# Ready when the controller listens (a client that finds no one retries only a second later)
# and the node takes jobs.
for _ in $(seq 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.02
done
for _ in $(seq 200); do
  state="$(sinfo -h -n localhost -o %T 2>/dev/null || true)"
  case "$state" in idle|mixed|allocated) break;; esac
  sleep 0.05
done
case "$state" in
  idle|mixed|allocated) ;;
  *) tail -n 20 "$dir"/log/*.log >&2 || true
     echo "start.sh: the node did not come up (state '${state}')" >&2; exit 1;;
esac
echo "cluster up: $cpus CPUs, $mem MB on localhost; export SLURM_CONF=$SLURM_CONF"
