"""Figures of the verification report (matplotlib on the Agg backend)."""


def pyplot(report, what):
    """matplotlib's pyplot on the Agg backend, or None (noted in the report) when matplotlib is missing."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        report.notes.append("matplotlib missing: no %s figure." % what)
        return None
    return plt


def finish_figure(plt, fig, ax, path, xlabel, ylabel, title):
    """Labels a one-panel figure, writes it to path and closes it."""
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.set_title(title)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
