import { beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { NoticeHost } from '../src/ui/NoticeHost';
import { askConfirmation, confirmKitWrite, pushNotice, resetNoticeCenterForTests } from '../src/ui/notices';

beforeEach(() => resetNoticeCenterForTests());

describe('NoticeHost', () => {
  it('draws notices oldest first with their roles, and Dismiss removes one', () => {
    render(<NoticeHost />);
    act(() => {
      pushNotice('error', 'Export failed', 'Disk full');
      pushNotice('success', 'Kit saved');
    });
    expect(screen.getByRole('alert').textContent).toContain('Export failed');
    expect(screen.getByRole('alert').textContent).toContain('Disk full');
    expect(screen.getByRole('status').textContent).toContain('Kit saved');
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('status')).toBeTruthy();
  });

  it('draws one confirmation at a time, in the order asked', async () => {
    render(<NoticeHost />);
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = askConfirmation('First question?');
      second = askConfirmation('Second question?', { title: 'Second' });
    });
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    expect(screen.getByRole('alertdialog', { name: 'First question?' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await expect(first).resolves.toBe(true);
    expect(screen.getByRole('alertdialog', { name: 'Second' })).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('confirm-backdrop'));
    await expect(second).resolves.toBe(false);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('ConfirmDialog', () => {
  it('an external write cannot be confirmed until the box is ticked; focus starts on cancel', async () => {
    render(<NoticeHost />);
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirmKitWrite({ destination: 'E:/MPC' });
    });
    const confirm = screen.getByRole('button', { name: 'Proceed with transfer' });
    expect(confirm).toBeDisabled();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByText('Back up first:')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'I have verified my backups and accept all transfer risks.' }));
    expect(confirm).toBeEnabled();
    fireEvent.click(confirm);
    await expect(answer).resolves.toBe(true);
  });

  it('a plain write focuses confirm; Escape answers false', async () => {
    render(<NoticeHost />);
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirmKitWrite({ destination: '/home/me/Kits' });
    });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'I understand, transfer kit' }));
    expect(screen.getByText('Writing kit data to /home/me/Kits')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
  });

  it('a new request starts with the box unticked', async () => {
    render(<NoticeHost />);
    let a!: Promise<boolean>;
    act(() => {
      a = confirmKitWrite({ external: true });
      void confirmKitWrite({ external: true });
    });
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed with transfer' }));
    await a;
    expect(screen.getByRole('checkbox')).not.toBeChecked();
    expect(screen.getByRole('button', { name: 'Proceed with transfer' })).toBeDisabled();
  });
});
